// The stand-in of the tool's main class: records how it was started and acts as the
// fixture says (quendal.tools.Record, from another jar of the class path).
package quendal.newsite;

public final class NewsiteClient {
  private NewsiteClient() {}

  public static void main(String[] args) throws Exception {
    quendal.tools.Record.run("quendal.newsite.NewsiteClient", args, "depotDirectory", "logDirectory");
  }
}
