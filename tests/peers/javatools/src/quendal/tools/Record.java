// What the tools' stand-ins share: the record of how they were started, and the acts of
// their fixture, as the shell stand-in (tests/peers/javatools/java) has them.
package quendal.tools;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.List;

public final class Record {
  private Record() {}

  // Records the run under the class name with the named system properties, acts, and
  // ends the program with the fixture's exit status.
  public static void run(String className, String[] args, String... properties)
      throws IOException, InterruptedException {
    Path fixture = Paths.get(System.getenv().getOrDefault("JAVATOOLS_FIXTURE", "/nonexistent"));
    String action = "default";
    for (String word : args) {
      if (word.matches("[A-Za-z]+") && named(fixture, word)) {
        action = word;
        break;
      }
    }
    String listFile = null;
    List<String> products = new ArrayList<>();
    boolean inProducts = false;
    for (int i = 0; i < args.length; ++i) {
      if (i > 0 && args[i - 1].equals("-f")) listFile = args[i];
      if (args[i].startsWith("-")) {
        inProducts = false;
      } else if (inProducts) {
        products.add(args[i]);
      }
      if (args[i].equals("-t")) inProducts = true;
    }
    String sleep = text(fixture, action, "sleep");
    if (sleep != null) Thread.sleep((long) (Double.parseDouble(sleep.trim()) * 1000));

    StringBuilder record = new StringBuilder("== run\nclass ").append(className).append('\n');
    for (String word : args) record.append("arg ").append(word).append('\n');
    for (String name : properties)
      record.append("prop ").append(name).append('=').append(System.getProperty(name, "")).append('\n');
    if (text(fixture, action, "read") != null) {
      BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
      String line = in.readLine();
      record.append("read ").append(line == null ? "" : line).append('\n');
    }
    Files.write(Paths.get(System.getenv("JAVATOOLS_RECORD")),
        record.toString().getBytes(StandardCharsets.UTF_8), StandardOpenOption.CREATE,
        StandardOpenOption.APPEND, StandardOpenOption.WRITE);

    String list = text(fixture, action, "list");
    if (listFile != null && list != null) {
      StringBuilder written = new StringBuilder();
      for (String line : list.split("\n", -1)) {
        if (line.equals("@t")) {
          for (String product : products) written.append(product).append('\n');
        } else if (!line.isEmpty()) {
          written.append(line).append('\n');
        }
      }
      Files.write(Paths.get(listFile), written.toString().getBytes(StandardCharsets.UTF_8));
    }
    String out = text(fixture, action, "out");
    if (out != null) System.out.print(out);
    String err = text(fixture, action, "err");
    if (err != null) System.err.print(err);
    System.out.flush();
    System.err.flush();
    String exit = text(fixture, action, "exit");
    System.exit(exit == null ? 0 : Integer.parseInt(exit.trim()));
  }

  private static boolean named(Path fixture, String word) {
    for (String kind : new String[] {"list", "err", "out", "sleep", "read", "exit"})
      if (Files.exists(fixture.resolve(word + "." + kind))) return true;
    return false;
  }

  private static String text(Path fixture, String action, String kind) throws IOException {
    Path path = fixture.resolve(action + "." + kind);
    return Files.exists(path) ? new String(Files.readAllBytes(path), StandardCharsets.UTF_8) : null;
  }
}
