// Validates one user through the logon service and prints its status: started by the LDAP
// peer test with QFN_ENVFILE naming the server's ENV file, whose LDAP lines it reads.
#include <cstdio>

#include "qbscore/lgn1.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s user password\n", argv[0]);
    return 2;
  }
  std::printf("status %d\n",
              static_cast<int>(LGN1_ValidateLogonID(argv[1], argv[2], nullptr, nullptr)));
  return 0;
}
