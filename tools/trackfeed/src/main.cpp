// trackfeed: started by the data provider with CP_PORT in its environment.
#include "trackfeed/vlx_client.h"

int main(int argc, char** argv) { return vlx_client::main(argc, argv); }
