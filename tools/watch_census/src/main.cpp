// watch_census: reports (and with --force rewrites) the situations whose formula or action
// still names an attribute in the form the attribute files have replaced by its "_U" form.
#include "watch_census/census_run.h"

int main(int argc, char** argv) { return watch_census::RunCensus(argc, argv); }
