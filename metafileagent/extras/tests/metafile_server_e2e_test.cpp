// Two engine processes of the older build on one host, each a stand-alone FILE provider
// against a data-collector double of its own: the first holds the metafile server's port
// and serves its metafile directory, the second becomes its client. Loading a metafile
// that only the first has makes the second fetch it, build the application and report it
// to its collector; the first's provider log shows the connection, the request and the
// answer.
#include "metafile_server_engines.h"

namespace {

using namespace metaserver_engines;

TEST_F(TwoEngineProcesses, SecondFetchesWhatOnlyTheFirstHas) {
  first_ = ServingEngine("first", first_collector_, served_);
  ASSERT_NE(first_, nullptr);
  second_ = Engine("second", second_collector_, qtest::NamedDirectory("empty", true));
  ASSERT_NE(second_, nullptr);
  ASSERT_TRUE(Within(15000, [&] { return Published(*second_); })) << "the second is a client";
  EXPECT_FALSE(Published(*first_)) << "the first serves";
  second_->Send("LOAD REMOTE");
  EXPECT_EQ(second_->WaitFor("LOADED", 30), "LOADED 1 0");
  EXPECT_TRUE(Within(15000, [&] { return Holds(second_collector_, "REMOTEAPP"); }))
      << "the second reports the application";
  for (const char* text :
       {"connected from port", "asks for metafile REMOTE", "Metafile REMOTE sent with 5 records"})
    EXPECT_TRUE(Within(15000, [&] { return Holds(first_collector_, text); })) << text;
  second_->Send("LOAD NOSUCH");
  EXPECT_EQ(second_->WaitFor("LOADED", 30), "LOADED 0 1") << "the server's status 1";
}

TEST_F(TwoEngineProcesses, TransportRIsRefusedAndTheRuntimeReportsIt) {
  first_ = ServingEngine("first", first_collector_, served_, {"QAVP_META_TRANSPORT=R"}, false);
  ASSERT_NE(first_, nullptr);
  EXPECT_TRUE(
      Within(15000, [&] { return Traced("first", "*** RPC metafile server not supported"); }));
  EXPECT_TRUE(
      Within(15000, [&] { return Traced("first", "***** Metafile Server task startup failed"); }));
  EXPECT_FALSE(Published(*first_));
  // The engine goes on without remote metafiles: its own loaded at start, nothing asked
  // of a server for a name it lacks.
  EXPECT_TRUE(Within(15000, [&] { return Holds(first_collector_, "REMOTEAPP"); }));
  first_->Send("LOAD NOSUCH");
  EXPECT_EQ(first_->WaitFor("LOADED", 30), "LOADED 0 none");
}

}  // namespace
