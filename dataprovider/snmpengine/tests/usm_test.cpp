// The user-based security model: keys, users, authentication, privacy and timeliness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_crypto.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_usm.h"
#include "message_fixture.h"
#include "snmp_test_util.h"

using namespace gnxhost;
using snmp_test::Bytes;
using snmp_test::Hex;
using snmp_test::MessageRecord;
using snmp_test::Unhex;

namespace {

const std::vector<uint8_t> kRfcEngine = Unhex("000000000000000000000002");
const std::vector<uint8_t> kLocalEngine = Unhex("80007ed905c0a80001000001");
const std::vector<uint8_t> kRemoteEngine = Unhex("80007ed905c0a80002000002");
const char* const kMd5 = "1.3.6.1.6.3.10.1.1.2";
const char* const kSha = "1.3.6.1.6.3.10.1.1.3";
const char* const kDes = "1.3.6.1.6.3.10.1.2.2";

// Time stands still unless a test moves it, which makes the edges of the time window exact to the
// second.
int64_t g_now = 100000;
int64_t TestClock() { return g_now; }

// Turns a password into the key Ku, which is not yet bound to an engine, and returns it as hex: 16
// octets for MD5, 20 for SHA. The buffer is 20 octets for either protocol.
std::string Key(uint32_t protocol, const std::string& password) {
  uint8_t key[20] = {};
  EXPECT_EQ(snmp_usm_password_to_key(protocol, reinterpret_cast<const uint8_t*>(password.data()),
                                     static_cast<uint32_t>(password.size()), key, 20),
            0);
  return Hex(key, protocol == SNMP_AUTH_HMAC_MD5 ? 16 : 20);
}

// Goes from the password through Ku to the key localised to one engine. The same password thus
// gives a different key for each engine id, and the result has the length of the protocol's
// digest.
std::vector<uint8_t> Localized(uint32_t protocol, const std::string& password, const std::vector<uint8_t>& engine) {
  std::vector<uint8_t> ku = Unhex(Key(protocol, password));
  uint8_t out[20];
  EXPECT_EQ(snmp_usm_localize_key(protocol, ku.data(), static_cast<uint32_t>(ku.size()), engine.data(),
                                  static_cast<uint32_t>(engine.size()), out, 20),
            0);
  return std::vector<uint8_t>(out, out + ku.size());
}

TEST(SnmpUsmKeys, Rfc3414PasswordToKeyAndLocalisation) {
  // These are the published examples for the password "maplesyrup" and the engine id ending in 2,
  // so they check the algorithm against values from outside this code.
  EXPECT_EQ(Key(SNMP_AUTH_HMAC_MD5, "maplesyrup"), "9faf3283884e92834ebc9847d8edd963");
  EXPECT_EQ(Key(SNMP_AUTH_HMAC_SHA, "maplesyrup"), "9fb5cc0381497b3793528939ff788d5d79145211");
  std::vector<uint8_t> md5 = Localized(SNMP_AUTH_HMAC_MD5, "maplesyrup", kRfcEngine);
  std::vector<uint8_t> sha = Localized(SNMP_AUTH_HMAC_SHA, "maplesyrup", kRfcEngine);
  EXPECT_EQ(Hex(md5.data(), md5.size()), "526f5eed9fcce26f8964c2930787d82b");
  EXPECT_EQ(Hex(sha.data(), sha.size()), "6695febc9288e36282235fc7151f128497b38f3f");
}

TEST(SnmpUsmKeys, PasswordLengths) {
  std::string p255(255, 'x');
  for (size_t i = 0; i < p255.size(); ++i) p255[i] = static_cast<char>('a' + i % 26);
  uint8_t out[20];
  struct Case {
    uint32_t length;
    int32_t rc;
  } cases[] = {{7, SNMP_RC_INCORRECT_LENGTH}, {8, 0}, {255, 0}, {256, SNMP_RC_INCORRECT_LENGTH}};
  // One buffer of 256 octets serves every case: each takes a prefix of it, and the longest still
  // reads within bounds. Lengths 8 and 255 are the accepted ends, 7 and 256 lie just outside.
  std::string p256 = p255 + "z";
  for (const Case& c : cases) {
    EXPECT_EQ(snmp_usm_password_to_key(SNMP_AUTH_HMAC_SHA, reinterpret_cast<const uint8_t*>(p256.data()), c.length,
                                       out, 20),
              c.rc)
        << c.length;
  }
  // Each of these calls has one bad argument: a null password, an output buffer of 19 octets, and
  // an unknown protocol number. Where a password is needed only to be non-null, out stands in for
  // it.
  EXPECT_EQ(snmp_usm_password_to_key(SNMP_AUTH_HMAC_SHA, nullptr, 8, out, 20), SNMP_RC_NULL_PTR);
  EXPECT_EQ(snmp_usm_password_to_key(SNMP_AUTH_HMAC_SHA, out, 8, out, 19), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(snmp_usm_password_to_key(9, out, 8, out, 20), SNMP_RC_NOK);

  // The straightforward expansion: 1 048 576 octets of the repeated password.
  std::vector<uint8_t> expanded(1048576);
  // A length of 255 does not divide 1048576: 4112 full repetitions make 1048560 octets and the
  // last one is cut after 16. The password also straddles the 64-octet hash blocks, so a wrong
  // wrap-around would change the digest.
  for (size_t i = 0; i < expanded.size(); ++i) expanded[i] = static_cast<uint8_t>(p255[i % 255]);
  snmp_sha1_context c;
  snmp_sha1_init(&c);
  snmp_sha1_update(&c, expanded.data(), static_cast<uint32_t>(expanded.size()));
  uint8_t expected[20];
  snmp_sha1_final(expected, &c);
  EXPECT_EQ(Key(SNMP_AUTH_HMAC_SHA, p255), Hex(expected, 20));
}

TEST(SnmpUsmKeys, Rfc3414KeyChange) {
  struct Case {
    uint32_t protocol;
    const char* delta;
  } cases[] = {{SNMP_AUTH_HMAC_MD5, "88056151416 76cc9196174e742a32551"},
               {SNMP_AUTH_HMAC_SHA, "9c1017f4fd483d2de8d5fadbf84392cb06457051"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> old_key = Localized(c.protocol, "maplesyrup", kRfcEngine);
    std::vector<uint8_t> new_key = Localized(c.protocol, "newsyrup", kRfcEngine);
    uint32_t n = static_cast<uint32_t>(old_key.size());
    std::vector<uint8_t> change(n, 0);  // the random component of the example is zero
    std::vector<uint8_t> delta = Unhex(c.delta);
    // A KeyChange value is the random part followed by the delta, each as long as the key: 32
    // octets in all for MD5, 40 for SHA.
    change.insert(change.end(), delta.begin(), delta.end());
    uint8_t out[20] = {};
    ASSERT_EQ(snmp_usm_keychange(c.protocol, old_key.data(), n, out, 20, change.data(), 2 * n), 0);
    EXPECT_EQ(Hex(out, n), Hex(new_key.data(), n));
    EXPECT_EQ(snmp_usm_keychange(c.protocol, old_key.data(), n, out, 20, change.data(), 2 * n - 1),
              SNMP_RC_INCORRECT_LENGTH);
    // The extra octet keeps the read within the buffer for the call with 2n + 1. Together with the
    // call before it, this shows that the length must be exactly twice the key length.
    change.push_back(0);
    EXPECT_EQ(snmp_usm_keychange(c.protocol, old_key.data(), n, out, 20, change.data(), 2 * n + 1),
              SNMP_RC_INCORRECT_LENGTH);

    // The generating direction: a random component, which the receiving side undoes.
    uint8_t made[40], made_again[40];
    ASSERT_EQ(snmp_usm_make_keychange(c.protocol, old_key.data(), n, new_key.data(), n, made, 40), 0);
    ASSERT_EQ(snmp_usm_make_keychange(c.protocol, old_key.data(), n, new_key.data(), n, made_again, 40), 0);
    // Only the first n octets, the random part, are compared: two changes between the same pair of
    // keys must not start alike.
    EXPECT_NE(Hex(made, n), Hex(made_again, n));
    // Feeding the generated value back with the old key must give the new key, whatever random
    // part was drawn.
    ASSERT_EQ(snmp_usm_keychange(c.protocol, old_key.data(), n, out, 20, made, 2 * n), 0);
    EXPECT_EQ(Hex(out, n), Hex(new_key.data(), n));
    EXPECT_EQ(snmp_usm_make_keychange(c.protocol, old_key.data(), n, new_key.data(), n, made, 2 * n - 1),
              SNMP_RC_INCORRECT_LENGTH);
  }
}

// Engine, user table and clock are global to the process, so each test starts from the same state:
// authoritative, boots 5, engine time 1000, no users, no learning. Tests encode with Request and
// check with Receive in one process, which lets both sides share the user table or see different
// rows when it is changed in between.
class SnmpUsm : public ::testing::Test {
 protected:
  void SetUp() override {
    snmp_engine_forget();
    snmp_usm_delete_all_users();
    // The clock has to be in place before Configure, since engine time counts from the moment of
    // configuration: configured at 100000 and read at 101000 it is 1000.
    snmp_engine_set_clock(TestClock);
    g_now = 100000;
    Configure(SNMP_ROLE_AUTHORITATIVE, 5, false);
    snmp_init_framework_mib();
    g_now += 1000;  // snmpEngineTime 1000
  }
  void TearDown() override { snmp_engine_set_clock(nullptr); }

  // Tests also call this in mid-test to change the role or the learning flag; the local engine id
  // stays the same.
  static void Configure(uint16_t role, uint32_t boots, bool learning) {
    snmpEngineConfig config{};
    config.flags = role;
    config.learning = learning;
    config.engine_id_length = static_cast<uint8_t>(kLocalEngine.size());
    std::memcpy(config.engine_id, kLocalEngine.data(), kLocalEngine.size());
    config.max_message_size = 8192;
    config.boots = boots;
    ASSERT_EQ(snmp_engine_configure(&config), 0);
  }

  // Returns the result instead of asserting it, so that refusals can be tested too. An empty
  // engine makes a row that serves any engine; its password is localised when an engine id is
  // known. The configuration points into the arguments, which live until the call returns.
  static int32_t AddUser(const std::string& name, const char* auth, const std::string& auth_password,
                         const char* priv = nullptr, const std::string& priv_password = "",
                         const std::vector<uint8_t>& engine = {}) {
    snmpUsmUserConfig c{};
    c.engine_id = engine.data();
    c.engine_id_length = static_cast<uint32_t>(engine.size());
    c.user_name = reinterpret_cast<const uint8_t*>(name.data());
    c.user_name_length = static_cast<uint32_t>(name.size());
    c.auth_password = reinterpret_cast<const uint8_t*>(auth_password.data());
    c.auth_password_length = static_cast<uint32_t>(auth_password.size());
    c.priv_password = reinterpret_cast<const uint8_t*>(priv_password.data());
    c.priv_password_length = static_cast<uint32_t>(priv_password.size());
    c.auth_protocol = auth;
    c.priv_protocol = priv;
    c.storage_type = 2;
    c.row_status = 1;
    return snmp_usm_add_user(&c);
  }

  // A Get from a manager to engine `engine`, encoded with the users of this process.
  static std::vector<uint8_t> Request(const std::string& user, int32_t level, const std::vector<uint8_t>& engine,
                                      int32_t boots, int32_t time, uint8_t type = SNMP_PDU_GET) {
    // The keys are taken from the user table at the time of encoding. A test can therefore build a
    // message, replace the users and then deliver the stored octets to a receiver with other keys.
    // An authenticated or encrypted level needs a matching row at this point; a message without
    // authentication can name an unknown user.
    MessageRecord r;
    r.Request(SNMP_VERSION_3, type, 42);
    r.V3(7, level, user, engine, boots, time);
    r.SetContextEngineId(engine);
    r.Add("1.3.6.1.2.1.1.1.0");
    int32_t rc;
    std::vector<uint8_t> octets = snmp_test::Encode(&r.m, &rc);
    EXPECT_EQ(rc, 0);
    return octets;
  }

  static int32_t Receive(const std::vector<uint8_t>& octets, MessageRecord* into = nullptr) {
    MessageRecord local;
    MessageRecord* r = into ? into : &local;
    // The security result is global and outlives a message. Presetting it to a failure keeps a
    // leftover 0 from passing as success when decoding does not reach the security check.
    snmp_usm_set_last_result(SNMP_RC_NOT_AUTHENTICATED);
    int32_t rc = snmp_test::Decode(r, octets);
    // A decoding error comes first; the security result counts only when the message itself could
    // be read.
    return rc != 0 ? rc : snmp_usm_last_result();
  }
};

TEST_F(SnmpUsm, AddUserRefusals) {
  EXPECT_EQ(snmp_usm_add_user(nullptr), SNMP_RC_NULL_PTR);
  EXPECT_EQ(AddUser("", kMd5, "maplesyrup"), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(AddUser(std::string(33, 'u'), kMd5, "maplesyrup"), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(AddUser("u", "1.3.6.1.6.3.10.1.1.9", "maplesyrup"), SNMP_RC_NOK);
  // Privacy without authentication is refused, although the privacy protocol and its password are
  // fine on their own.
  EXPECT_EQ(AddUser("u", nullptr, "", kDes, "maplesyrup"), SNMP_RC_NOK);
  EXPECT_EQ(AddUser("u", kMd5, "short"), SNMP_RC_NOK);
  EXPECT_EQ(AddUser("u", kMd5, "maplesyrup"), 0);
  // A row is identified by engine and name alone, so the other protocol does not make it a new
  // user.
  EXPECT_EQ(AddUser("u", kSha, "maplesyrup"), SNMP_RC_DUPLICATE);
  // A null engine of length zero names the any-engine row, the same form in which AddUser created
  // it.
  EXPECT_EQ(snmp_usm_delete_user(nullptr, 0, reinterpret_cast<const uint8_t*>("u"), 1), 0);
  EXPECT_EQ(snmp_usm_delete_user(nullptr, 0, reinterpret_cast<const uint8_t*>("u"), 1), SNMP_RC_NOT_FOUND);
}

TEST_F(SnmpUsm, AnyEngineUserAndExplicitEngineUser) {
  ASSERT_EQ(AddUser("alice", kSha, "maplesyrup"), 0);
  ASSERT_EQ(AddUser("alice", kMd5, "otherpassword", nullptr, "", kLocalEngine), 0);
  // No row names the remote engine, so this lookup falls back to the any-engine row. For the local
  // engine the explicit row goes before it, and the different protocols tell which one was found.
  auto* any = snmp_usm_lookup_user(kRemoteEngine.data(), 12, reinterpret_cast<const uint8_t*>("alice"), 5);
  auto* mine = snmp_usm_lookup_user(kLocalEngine.data(), 12, reinterpret_cast<const uint8_t*>("alice"), 5);
  ASSERT_TRUE(any && mine);
  EXPECT_EQ(any->auth_protocol, SNMP_AUTH_HMAC_SHA);
  EXPECT_EQ(mine->auth_protocol, SNMP_AUTH_HMAC_MD5);
  // The message to the local engine is signed and checked with the explicit row.
  EXPECT_EQ(Receive(Request("alice", SNMP_SEC_AUTH, kLocalEngine, 5, 1000)), 0);
}

TEST_F(SnmpUsm, AuthoritativeTimeWindowAndBoots) {
  ASSERT_EQ(AddUser("md5user", kMd5, "maplesyrup"), 0);
  ASSERT_EQ(AddUser("shauser", kSha, "maplesyrup", kDes, "privpassword"), 0);
  // The engine is at boots 5 and time 1000, and the window is 150 seconds to either side with both
  // ends included: 850 and 1150 pass, 849 and 1151 do not. An authoritative engine requires its
  // own boots value, so 4 and 6 both fail even with the right time.
  struct Case {
    int32_t boots;
    int32_t time;
    int32_t result;
  } cases[] = {{5, 1000, 0},    {5, 1150, 0},    {5, 850, 0},     {5, 1151, SNMP_RC_USM_NOT_IN_WINDOW},
               {5, 849, SNMP_RC_USM_NOT_IN_WINDOW}, {4, 1000, SNMP_RC_USM_NOT_IN_WINDOW},
               {6, 1000, SNMP_RC_USM_NOT_IN_WINDOW}};
  for (const char* user : {"md5user", "shauser"}) {
    for (int32_t level : {SNMP_SEC_AUTH, SNMP_SEC_PRIV}) {
      // md5user was added without a privacy protocol, so an encrypted request cannot be built for
      // it.
      if (level == SNMP_SEC_PRIV && std::string(user) == "md5user") continue;
      for (const Case& c : cases) {
        EXPECT_EQ(Receive(Request(user, level, kLocalEngine, c.boots, c.time)), c.result)
            << user << " level " << level << " boots " << c.boots << " time " << c.time;
      }
    }
  }
}

TEST_F(SnmpUsm, NonAuthoritativeLearnsAndFollowsTheRemoteEngine) {
  Configure(SNMP_ROLE_NON_AUTHORITATIVE, 5, true);
  ASSERT_EQ(AddUser("shauser", kSha, "maplesyrup"), 0);
  // First message of an unknown engine: learned, passes.
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, 3, 500)), 0);
  snmpRemoteEngine* remote = snmp_find_remote_engine(kRemoteEngine.data(), 12);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->boots, 3);
  // The record keeps the local time at which the remote clock read zero: 101000 - 500 = 100500.
  // The current estimate is then the local time minus this base, and it advances without further
  // messages.
  EXPECT_EQ(remote->base_time, g_now - 500);
  g_now += 10;  // the estimate is now 510
  // The estimate of 510 is 151 seconds ahead of 359, one too many, while 360 is exactly 150 behind
  // and still passes. Unlike on the authoritative side, only being late counts here.
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, 3, 359)), SNMP_RC_USM_NOT_IN_WINDOW);
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, 3, 360)), 0);
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, 2, 510)), SNMP_RC_USM_NOT_IN_WINDOW);
  // Ahead of the estimate: accepted, the estimate moves.
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, 3, 900)), 0);
  // The base moves to 101010 - 900 = 100110. The pointer obtained earlier shows this because the
  // record is updated in place.
  EXPECT_EQ(remote->base_time, g_now - 900);
  EXPECT_EQ(remote->engine_time, 900);
  // Higher boots: accepted and recorded.
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, 4, 2)), 0);
  // With higher boots the low time of 2 does not matter, as the remote clock restarted. From now
  // on boots 3 is out of the window, even with the time that was accepted before.
  EXPECT_EQ(remote->boots, 4);
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, 3, 900)), SNMP_RC_USM_NOT_IN_WINDOW);

  // Without learning an unknown engine is refused.
  Configure(SNMP_ROLE_NON_AUTHORITATIVE, 5, false);
  // A third engine id is used here, because kRemoteEngine has already been recorded by the
  // messages above.
  std::vector<uint8_t> unknown = Unhex("80007ed905c0a80003000003");
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, unknown, 1, 1)), SNMP_RC_USM_UNKNOWN_ENGINEID);
}

TEST_F(SnmpUsm, KuRowsAndLocalisedKeyRowsAgree) {
  // The manager's row holds Ku; the agent's row holds keys already localised to it.
  ASSERT_EQ(AddUser("bob", kSha, "maplesyrup", kDes, "privpassword"), 0);
  std::vector<uint8_t> request = Request("bob", SNMP_SEC_PRIV, kLocalEngine, 5, 1000);
  // The request is already encoded, so removing the row it was made with leaves only the localised
  // keys to verify and decrypt it.
  snmp_usm_delete_all_users();
  snmpUsmUserConfig c{};
  c.engine_id = kLocalEngine.data();
  c.engine_id_length = 12;
  c.user_name = reinterpret_cast<const uint8_t*>("bob");
  c.user_name_length = 3;
  std::vector<uint8_t> auth = Localized(SNMP_AUTH_HMAC_SHA, "maplesyrup", kLocalEngine);
  // The privacy key is derived with the hash of the authentication protocol, here SHA, although
  // the cipher is DES. That yields 20 octets, of which DES uses the first 16: 8 for the key and 8
  // for the initial vector.
  std::vector<uint8_t> priv = Localized(SNMP_AUTH_HMAC_SHA, "privpassword", kLocalEngine);
  std::memcpy(c.auth_key, auth.data(), 20);
  std::memcpy(c.priv_key, priv.data(), 20);
  // With these flags set the key fields are taken as they are; localising them a second time would
  // give keys that do not match the request.
  c.auth_key_localized = c.priv_key_localized = 1;
  c.auth_protocol = kSha;
  c.priv_protocol = kDes;
  c.storage_type = 3;
  c.row_status = 1;
  ASSERT_EQ(snmp_usm_add_user(&c), 0);
  MessageRecord received;
  EXPECT_EQ(Receive(request, &received), 0);
  EXPECT_EQ(received.m.pdu->binding_count, 1u);
}

TEST_F(SnmpUsm, LearnedEnginesHaveABound) {
  Configure(SNMP_ROLE_NON_AUTHORITATIVE, 5, true);
  ASSERT_EQ(AddUser("none", nullptr, ""), 0);
  ASSERT_EQ(AddUser("shauser", kSha, "maplesyrup"), 0);
  // Unauthenticated messages of ever new engines pass but are not recorded.
  for (uint32_t i = 0; i <= kSnmpMaxRemoteEngines; ++i) {
    snmpMessage h{};
    snmp_init_message(&h);
    h.security_model = 3;
    h.security_level = SNMP_SEC_NOAUTH;
    std::memcpy(h.engine_id_buffer, "\x80\x00\x7e\xd9\x05", 5);
    // The loop counter forms the last four octets of the id, so each of the kSnmpMaxRemoteEngines
    // + 1 rounds brings an engine not seen before.
    std::memcpy(h.engine_id_buffer + 5, &i, 4);
    h.engine_id_length = 9;
    std::memcpy(h.user_name_buffer, "none", 4);
    h.user_name_length = 4;
    uint8_t message[8] = {};
    ASSERT_EQ(snmp_usm_process_incoming(nullptr, message, sizeof message, &h, 0), 0) << i;
    ASSERT_EQ(snmp_find_remote_engine(h.engine_id_buffer, 9), nullptr) << i;
  }
  // With the table full, an authenticated message of one more engine is refused.
  for (uint32_t i = 0; i < kSnmpMaxRemoteEngines; ++i) {
    // The fifth octet is 6 here and 5 in the loop above, which keeps the two sets of ids apart.
    // These entries go in directly until the table is full.
    uint8_t id[9] = {0x80, 0x00, 0x7e, 0xd9, 0x06};
    std::memcpy(id + 5, &i, 4);
    ASSERT_EQ(snmp_add_remote_engine(nullptr, id, sizeof id, 1, 0, 0, 1500), 0) << i;
  }
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, 3, 500)),
            SNMP_RC_USM_UNKNOWN_ENGINEID);
}

TEST_F(SnmpUsm, OnlyAuthenticatedMessagesTeachARemoteEngineClock) {
  Configure(SNMP_ROLE_NON_AUTHORITATIVE, 5, true);
  // This is the largest value boots can have. Had it been learnt, the sender's real messages with
  // boots 3 would count as old and be refused.
  constexpr int32_t kHighestBoots = 2147483647;
  // Forgeries with the sender's engine id and the highest boots: unauthenticated, and
  // signed with a key that is not the user's.
  ASSERT_EQ(AddUser("shauser", kSha, "notthepassword"), 0);
  // Encoded while the row holds the other password; the row is then replaced, so the receiver
  // checks this digest with a different key.
  const std::vector<uint8_t> wrong_digest =
      Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, kHighestBoots, 100);
  snmp_usm_delete_all_users();
  ASSERT_EQ(AddUser("shauser", kSha, "maplesyrup"), 0);
  const std::vector<uint8_t> no_auth =
      Request("shauser", SNMP_SEC_NOAUTH, kRemoteEngine, kHighestBoots, 100);
  // The result is ignored on purpose, as what matters is that no clock was recorded, which the
  // lookup below checks.
  Receive(no_auth);
  EXPECT_EQ(Receive(wrong_digest), SNMP_RC_USM_WRONG_DIGEST);
  EXPECT_EQ(snmp_find_remote_engine(kRemoteEngine.data(), 12), nullptr);

  // The sender's genuine message is learnt; the forgeries do not move what it taught.
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, 3, 500)), 0);
  snmpRemoteEngine* remote = snmp_find_remote_engine(kRemoteEngine.data(), 12);
  ASSERT_NE(remote, nullptr);
  Receive(no_auth);
  EXPECT_EQ(Receive(wrong_digest), SNMP_RC_USM_WRONG_DIGEST);
  EXPECT_EQ(remote->boots, 3);
  EXPECT_EQ(remote->engine_time, 500);
  // Time 501 is judged against the learnt 500, which shows that the genuine sender is still
  // followed.
  EXPECT_EQ(Receive(Request("shauser", SNMP_SEC_AUTH, kRemoteEngine, 3, 501)), 0);
}

TEST_F(SnmpUsm, SecurityResults) {
  ASSERT_EQ(AddUser("none", nullptr, ""), 0);
  ASSERT_EQ(AddUser("authonly", kMd5, "maplesyrup"), 0);
  // Boots 0 and time 0 are far from the engine's 5 and 1000, yet the message passes: timeliness is
  // checked only for authenticated messages.
  EXPECT_EQ(Receive(Request("none", SNMP_SEC_NOAUTH, kLocalEngine, 0, 0)), 0);
  EXPECT_EQ(Receive(Request("nobody", SNMP_SEC_NOAUTH, kLocalEngine, 0, 0)), SNMP_RC_USM_UNKNOWN_USERNAME);
  // An authoritative engine accepts only its own id, so an empty id and that of another engine
  // give the same result.
  EXPECT_EQ(Receive(Request("none", SNMP_SEC_NOAUTH, {}, 0, 0)), SNMP_RC_USM_UNKNOWN_ENGINEID);
  EXPECT_EQ(Receive(Request("none", SNMP_SEC_NOAUTH, kRemoteEngine, 0, 0)), SNMP_RC_USM_UNKNOWN_ENGINEID);

  // Levels the user has no protocol for: signed by a twin user that has them.
  std::vector<uint8_t> auth = Request("authonly", SNMP_SEC_AUTH, kLocalEngine, 5, 1000);
  snmp_usm_delete_all_users();
  ASSERT_EQ(AddUser("authonly", nullptr, ""), 0);
  EXPECT_EQ(Receive(auth), SNMP_RC_USM_UNSUPPORTED_SECLEVEL);
  snmp_usm_delete_all_users();
  ASSERT_EQ(AddUser("authonly", kMd5, "maplesyrup", kDes, "privpassword"), 0);
  std::vector<uint8_t> priv = Request("authonly", SNMP_SEC_PRIV, kLocalEngine, 5, 1000);
  snmp_usm_delete_all_users();
  ASSERT_EQ(AddUser("authonly", kMd5, "maplesyrup"), 0);
  EXPECT_EQ(Receive(priv), SNMP_RC_USM_UNSUPPORTED_SECLEVEL);

  // A wrong key and a changed octet give a wrong digest.
  snmp_usm_delete_all_users();
  ASSERT_EQ(AddUser("authonly", kMd5, "wrongpassword"), 0);
  EXPECT_EQ(Receive(auth), SNMP_RC_USM_WRONG_DIGEST);
  snmp_usm_delete_all_users();
  ASSERT_EQ(AddUser("authonly", kMd5, "maplesyrup"), 0);
  // The unchanged message passes first, so the failure below comes from the one altered octet and
  // not from the user or the time.
  EXPECT_EQ(Receive(auth), 0);
  std::vector<uint8_t> changed = auth;
  // The message ends with the object identifier's last octet and a null value of two octets, 05
  // 00. Flipping the bit turns instance 0 into 1, which still decodes, so the digest is what stops
  // it.
  changed[changed.size() - 3] ^= 1;  // the instance sub-identifier
  EXPECT_EQ(Receive(changed), SNMP_RC_USM_WRONG_DIGEST);
}

TEST_F(SnmpUsm, AuthenticationParametersOfWrongLengthNeedNoDigest) {
  ASSERT_EQ(AddUser("authonly", kMd5, "maplesyrup"), 0);
  // A valid authentication field has 12 octets. The header is built by hand and given straight to
  // the security model, and both an empty field and one of 11 octets must count as a wrong digest.
  for (uint8_t length : {0, 11}) {
    snmpMessage h{};
    snmp_init_message(&h);
    h.security_model = 3;
    h.security_level = SNMP_SEC_AUTH;
    std::memcpy(h.engine_id_buffer, kLocalEngine.data(), 12);
    h.engine_id_length = 12;
    std::memcpy(h.user_name_buffer, "authonly", 8);
    h.user_name_length = 8;
    h.auth_params_length = length;
    uint8_t message[64] = {};
    EXPECT_EQ(snmp_usm_process_incoming(nullptr, message, sizeof message, &h, 0), SNMP_RC_USM_WRONG_DIGEST);
  }
}

TEST_F(SnmpUsm, PrivacyPaddingSaltsAndLengths) {
  uint8_t key[20];
  for (int i = 0; i < 20; ++i) key[i] = static_cast<uint8_t>(i);
  uint8_t salt1[8], salt2[8];
  uint8_t data[16] = {1, 2, 3};
  snmp_usm_encrypt(key, salt1, data, 8);
  snmp_usm_encrypt(key, salt2, data, 16);
  // A salt is made of the boots value in its first four octets, 00000005 here, and a part in the
  // last four that differs from one call to the next, so the same key does not meet the same salt
  // twice in a row.
  EXPECT_EQ(Hex(salt1, 4), "00000005");  // snmpEngineBoots
  EXPECT_EQ(Hex(salt2, 4), "00000005");
  EXPECT_NE(Hex(salt1 + 4, 4), Hex(salt2 + 4, 4));
  uint8_t twelve[12] = {};
  // DES works on blocks of 8 octets, so 12 is no valid cipher text length, and neither is an empty
  // one.
  EXPECT_EQ(snmp_usm_decrypt(key, salt1, twelve, 12), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(snmp_usm_decrypt(key, salt1, twelve, 0), SNMP_RC_INCORRECT_LENGTH);

  // Encoded scoped PDUs are padded to whole blocks.
  ASSERT_EQ(AddUser("privuser", kSha, "maplesyrup", kDes, "privpassword"), 0);
  MessageRecord received;
  std::vector<uint8_t> a = Request("privuser", SNMP_SEC_PRIV, kLocalEngine, 5, 1000);
  ASSERT_EQ(Receive(a, &received), 0);
  // The request id and the binding lie within the encrypted part, so reading them back shows that
  // decryption restored the content. The text made from the identifier belongs to the caller and
  // has to be freed.
  EXPECT_EQ(received.m.pdu->request_id, 42u);
  ASSERT_EQ(received.m.pdu->binding_count, 1u);
  char* oid = snmp_oid_to_string(received.m.pdu->bindings[0].oid);
  EXPECT_STREQ(oid, "1.3.6.1.2.1.1.1.0");
  snmp_free_text(oid);
  std::vector<uint8_t> b = Request("privuser", SNMP_SEC_PRIV, kLocalEngine, 5, 1000);
  EXPECT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);  // another salt, another cipher text
}

TEST_F(SnmpUsm, ResponseIsSignedWithTheKeyThatVerifiedTheRequest) {
  ASSERT_EQ(AddUser("alice", kSha, "maplesyrup"), 0);
  MessageRecord request;
  ASSERT_EQ(Receive(Request("alice", SNMP_SEC_AUTH, kLocalEngine, 5, 1000), &request), 0);
  // The row's key changes between the request and its response.
  snmp_usm_delete_all_users();
  ASSERT_EQ(AddUser("alice", kSha, "anotherpassword"), 0);
  MessageRecord response;
  response.Request(SNMP_VERSION_3, SNMP_PDU_RESPONSE, 42);
  // The response repeats message id 7, the user and the engine of the request. The user's row now
  // has another password, so a key looked up afresh would give a different digest.
  response.V3(7, SNMP_SEC_AUTH, "alice", kLocalEngine, 5, 1000);
  int32_t rc;
  std::vector<uint8_t> octets = snmp_test::Encode(&response.m, &rc);
  ASSERT_EQ(rc, 0);
  // Check the digest with the key of the request.
  std::vector<uint8_t> key = Localized(SNMP_AUTH_HMAC_SHA, "maplesyrup", kLocalEngine);
  // Encoding leaves the 12 octets of the digest in the message structure; searching for them finds
  // their place in the encoded octets.
  auto at = std::search(octets.begin(), octets.end(), response.m.security_params, response.m.security_params + 12);
  ASSERT_NE(at, octets.end());
  std::vector<uint8_t> zeroed = octets;
  // The digest is computed with its own field filled with zeros, so a copy is cleared there, while
  // octets keeps the sent digest for the comparison.
  std::fill_n(zeroed.begin() + (at - octets.begin()), 12, 0);
  uint8_t digest[20];
  snmp_usm_hmac(SNMP_AUTH_HMAC_SHA, key.data(), 20, zeroed.data(), static_cast<uint32_t>(zeroed.size()), digest);
  // HMAC-SHA yields 20 octets and only the first 12 are sent, so the rest is not compared.
  EXPECT_TRUE(std::equal(digest, digest + 12, at));
}

}  // namespace
