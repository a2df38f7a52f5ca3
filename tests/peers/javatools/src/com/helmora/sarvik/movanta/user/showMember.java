// The stand-in of the tool's main class: records how it was started and acts as the
// fixture says (quendal.tools.Record, from another jar of the class path).
package com.helmora.sarvik.movanta.user;

public final class showMember {
  private showMember() {}

  public static void main(String[] args) throws Exception {
    quendal.tools.Record.run("com.helmora.sarvik.movanta.user.showMember", args);
  }
}
