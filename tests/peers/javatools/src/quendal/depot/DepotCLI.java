// The stand-in of the tool's main class: records how it was started and acts as the
// fixture says (quendal.tools.Record, from another jar of the class path).
package quendal.depot;

public final class DepotCLI {
  private DepotCLI() {}

  public static void main(String[] args) throws Exception {
    quendal.tools.Record.run("quendal.depot.DepotCLI", args);
  }
}
