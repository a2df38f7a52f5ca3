// The envelopes byte for byte against hand-written documents.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "recording_request.h"

namespace {

using soaptest::RecordingRequest;

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QUENDAL_SOURCE) + "/tests/fixtures/soap/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ExpectCacheHeader(const RecordingRequest& request) {
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0].first, QWB1_HDR_CACHECONTROL);
  EXPECT_EQ(request.headers[0].second, "cache");
  EXPECT_EQ(request.media, WSQL_MEDIA_XML);
  EXPECT_EQ(request.status, QWB1_STC_OK);
  EXPECT_EQ(request.length, 0u);
}

TEST(SoapEnvelope, SuccessWrapsTheText) {
  RecordingRequest empty;
  EXPECT_EQ(empty.WriteSoapResponse(), 0);
  EXPECT_EQ(empty.body, Fixture("success_empty.xml"));
  ExpectCacheHeader(empty);

  RecordingRequest text;
  text.appendText("<DATA><ROW><Name>");
  text.appendEscapedText("hub & one");
  text.appendText("</Name></ROW></DATA>");
  EXPECT_EQ(text.WriteSoapResponse(), 0);
  EXPECT_EQ(text.body, Fixture("success_text.xml"));
  EXPECT_EQ(text.textBuffer()->length(), 0u);
}

TEST(SoapEnvelope, FailedTextWriteEndsWithoutClosing) {
  RecordingRequest request;
  request.appendText("<DATA/>");
  request.failWrites = true;
  EXPECT_EQ(request.WriteSoapResponse(), 6);
  EXPECT_EQ(request.body.find("</SOAP-ENV:Envelope>"), std::string::npos);
}

TEST(SoapEnvelope, FaultsAreEscapedAndOnlyClientFaultsShowDetail) {
  RecordingRequest client;
  client.appendText("<not written/>");
  client.setRequestError(1, "Invalid Hub Alias.", "alias <hub> & more", 4);
  EXPECT_EQ(client.WriteSoapResponse(), 0);
  EXPECT_EQ(client.body, Fixture("client_fault_detail.xml"));
  EXPECT_EQ(client.errorValue(), 4);
  ExpectCacheHeader(client);

  RecordingRequest server;
  server.setRequestError(0, "Unable to start request (5)", "a detail never shown", 5);
  EXPECT_EQ(server.WriteSoapResponse(), 0);
  EXPECT_EQ(server.body, Fixture("server_fault.xml"));
}

TEST(SoapEnvelope, FirstFaultWins) {
  RecordingRequest request;
  EXPECT_EQ(request.setRequestError(1, "Invalid Hub Alias.", nullptr, 0), WSQL_CLIENT_FAULT);
  EXPECT_EQ(request.setRequestError(0, "Unable to start request (5)", "x", 5), WSQL_CLIENT_FAULT);
  EXPECT_TRUE(request.hasRequestError());
  EXPECT_EQ(request.WriteSoapResponse(), 0);
  EXPECT_EQ(request.body, Fixture("first_fault.xml"));
}

TEST(SoapEnvelope, StyleSheetLinesFollowTheDeclarationInOrder) {
  RecordingRequest request;
  EXPECT_EQ(request.addXSLReference("first.xsl"), 0);
  EXPECT_EQ(request.addXSLReference("/x/second.xsl?a=1&b=\"2\""), 0);
  EXPECT_EQ(request.WriteSoapResponse(), 0);
  EXPECT_EQ(request.body, Fixture("two_xsl.xml"));
}

}  // namespace
