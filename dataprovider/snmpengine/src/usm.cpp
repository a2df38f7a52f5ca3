// The user-based security model: the user table, keys, HMAC authentication, DES privacy
// and the timeliness checks.
#include <openssl/crypto.h>
#include <qfn/bytes.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/snmp_crypto.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_usm.h"
#include "usm_rows.h"

namespace gnxhost {

// Keeps the table of users sorted by engine id and name, derives their keys, and signs, verifies,
// encrypts and decrypts messages with them. snmp_usm_process_incoming finds the user, checks
// digest and clock, and leaves the result, the user and the authentication key in one process-wide
// SecurityState. snmp_usm_process_outgoing signs with that cached key when its message has the
// same engine, user and protocol. Rows enter through snmp_usm_add_user or InsertUsmUser, which
// keep the same order and refuse duplicates. The row helpers at the end take no lock, so their
// callers hold the engine mutex around them.
void UserDeleter::operator()(snmpUsmUser* user) const {
  // The row itself comes from new but its two strings are released with free, so their buffers
  // must come from malloc. A plain struct copy shares these pointers and must have them reset
  // before it may be destroyed, as CloneUsmUser does.
  std::free(user->engine_id.octets);
  std::free(user->user_name.octets);
  // One array holds the authentication key at offset 0 and the privacy key at offset 20, so this
  // wipes both before the memory is returned.
  OPENSSL_cleanse(user->keys, sizeof user->keys);
  delete user;
}

namespace {

constexpr int32_t kMaxTime = 2147483647;
// The limit is inclusive: a difference of 150 still passes and 151 is refused.
constexpr int64_t kTimeWindow = 150;

using UserPtr = OwnedUser;

// All mutable state of the security model. The users vector owns the rows; the two cached keys are
// copies, each stored with the engine id and user name it belongs to, because a key localized for
// one engine is useless for another.
struct SecurityState {
  std::vector<UserPtr> users;  // ascending (engine id, user name)
  int32_t last_result = SNMP_RC_NOT_AUTHENTICATED;
  // Points into users without owning the row, so whatever removes a row has to clear it first.
  snmpUsmUser* last_user = nullptr;
  // The keys that verified and decrypted the request being answered.
  bool auth_key_valid = false;
  uint32_t auth_protocol = 0;
  uint8_t auth_key[20] = {};
  uint8_t auth_engine_id[32] = {};
  uint32_t auth_engine_id_length = 0;
  uint8_t auth_user[32] = {};
  uint32_t auth_user_length = 0;
  bool priv_key_valid = false;
  uint8_t priv_key[20] = {};
  uint8_t priv_engine_id[32] = {};
  uint32_t priv_engine_id_length = 0;
  uint8_t priv_user[32] = {};
  uint32_t priv_user_length = 0;
  uint32_t salt_counter = 0;
  // Indexed directly by the counter's object number, 1 to 6; slot 0 stays unused.
  uint32_t stats[7] = {};
};

SecurityState& State() {
  static SecurityState state;
  return state;
}

// Callers use 0 as the sign of a protocol that cannot authenticate, so a new protocol has to be
// added here as well as in Digest.
uint32_t DigestLength(uint32_t protocol) {
  if (protocol == SNMP_AUTH_HMAC_MD5) return 16;
  if (protocol == SNMP_AUTH_HMAC_SHA) return 20;
  return 0;
}

// One digest over the concatenation of the parts.
struct Piece {
  const uint8_t* data;
  uint32_t length;
};
// MD5 fills only the first 16 octets of out and SHA all 20. For another protocol it returns false
// and leaves out untouched.
bool Digest(uint32_t protocol, std::initializer_list<Piece> pieces, uint8_t out[20]) {
  if (protocol == SNMP_AUTH_HMAC_MD5) {
    snmp_md5_context c;
    snmp_md5_init(&c);
    for (const Piece& p : pieces) snmp_md5_update(&c, p.data, p.length);
    snmp_md5_final(out, &c);
    return true;
  }
  if (protocol == SNMP_AUTH_HMAC_SHA) {
    snmp_sha1_context c;
    snmp_sha1_init(&c);
    for (const Piece& p : pieces) snmp_sha1_update(&c, p.data, p.length);
    snmp_sha1_final(out, &c);
    return true;
  }
  return false;
}

// Absent text selects protocol 1. Otherwise the text has to equal the base followed by 1, 2 or 3
// exactly, and out is left alone when nothing matches.
bool ProtocolFromText(const char* text, const char* base, uint32_t* out) {
  if (!text) {
    *out = 1;
    return true;
  }
  for (uint32_t n = 1; n <= 3; ++n) {
    std::string expected = std::string(base) + std::to_string(n);
    if (expected == text) {
      *out = n;
      return true;
    }
  }
  return false;
}

// The engine id decides and the name only breaks ties; the list order rests on this. The two octet
// strings merely borrow the caller's memory, which is why constness is cast away and nothing is
// freed.
int CompareKey(const snmpUsmUser& u, const uint8_t* engine_id, uint32_t engine_length,
               const uint8_t* name, uint32_t name_length) {
  snmpOctets e{engine_length, const_cast<uint8_t*>(engine_id)};
  snmpOctets n{name_length, const_cast<uint8_t*>(name)};
  int c = snmp_compare_octets(&u.engine_id, &e, 0);
  return c != 0 ? c : snmp_compare_octets(&u.user_name, &n, 0);
}

snmpUsmUser* FindExact(const uint8_t* engine_id, uint32_t engine_length, const uint8_t* name,
                       uint32_t name_length) {
  for (auto& u : State().users) {
    if (CompareKey(*u, engine_id, engine_length, name, name_length) == 0) return u.get();
  }
  return nullptr;
}

bool Active(const snmpUsmUser* user) { return user && user->row_status == 1; }

// The user's authentication key for the message's engine.
bool AuthKey(const snmpUsmUser* user, const uint8_t* engine_id, uint32_t engine_length,
             uint8_t out[20]) {
  uint32_t length = DigestLength(user->auth_protocol);
  // A localized key is already bound to an engine and is used as it stands. Otherwise the stored
  // key is hashed with the message's engine id, which lets one row without an engine id serve many
  // engines.
  if (user->key_flags & SNMP_USM_AUTH_KEY_LOCALIZED) {
    std::memcpy(out, user->keys, length);
    return true;
  }
  return snmp_usm_localize_key(user->auth_protocol, user->keys, length, engine_id, engine_length,
                               out, 20) == SNMP_RC_OK;
}

int32_t Result(int32_t rc) {
  State().last_result = rc;
  return rc;
}

}  // namespace

int32_t snmp_usm_password_to_key(uint32_t protocol, const uint8_t* password, uint32_t length,
                                 uint8_t* out, uint8_t out_size) {
  if (!password || !out) return SNMP_RC_NULL_PTR;
  uint32_t digest_length = DigestLength(protocol);
  if (digest_length == 0) return SNMP_RC_NOK;
  if (length < 8 || length > 255 || out_size < digest_length) return SNMP_RC_INCORRECT_LENGTH;
  // Whole copies of the password while they stay under 256 octets, then whole copies of
  // that block up to 16 KiB, so that the digest is fed in large pieces.
  std::vector<uint8_t> buffer(16384);
  uint32_t used = 0;
  // For an 8-octet password this stops at 248, since another copy would reach 256. A 255-octet
  // password is copied once.
  while (used + length < 256) {
    std::memcpy(buffer.data() + used, password, length);
    used += length;
  }
  const uint32_t block = used;
  // Only whole blocks are added, so the buffer can later be repeated without breaking the
  // password's cycle. With a block of 248, used ends at 66 * 248 = 16368.
  while (used + block <= buffer.size()) {
    std::memcpy(buffer.data() + used, buffer.data(), block);
    used += block;
  }
  constexpr uint32_t kTotal = 1048576;
  uint8_t digest[20];
  // Feeds exactly 1048576 octets of the repeated password. With used at 16368 that is 64 full
  // passes, 1047552 octets, and a last piece of 1024; that piece starts at the buffer's start,
  // where a new cycle begins.
  auto feed = [&](auto* context, auto update) {
    for (uint32_t i = 0; i < kTotal / used; ++i) update(context, buffer.data(), used);
    update(context, buffer.data(), kTotal % used);
  };
  if (protocol == SNMP_AUTH_HMAC_MD5) {
    snmp_md5_context c;
    snmp_md5_init(&c);
    feed(&c, snmp_md5_update);
    snmp_md5_final(digest, &c);
  } else {
    snmp_sha1_context c;
    snmp_sha1_init(&c);
    feed(&c, snmp_sha1_update);
    snmp_sha1_final(digest, &c);
  }
  std::memcpy(out, digest, digest_length);
  OPENSSL_cleanse(buffer.data(), buffer.size());
  OPENSSL_cleanse(digest, sizeof digest);
  return SNMP_RC_OK;
}

int32_t snmp_usm_localize_key(uint32_t protocol, const uint8_t* key, uint32_t key_length,
                              const uint8_t* engine_id, uint32_t engine_id_length, uint8_t* out,
                              uint32_t out_size) {
  // A null engine id is accepted as long as its length is 0.
  if (!key || !out || (!engine_id && engine_id_length)) return SNMP_RC_NULL_PTR;
  uint32_t digest_length = DigestLength(protocol);
  if (digest_length == 0) return SNMP_RC_NOK;
  if (out_size < digest_length) return SNMP_RC_INCORRECT_LENGTH;
  uint8_t digest[20];
  // The key goes in before and after the engine id, and going through a local digest lets out be
  // the same buffer as key.
  Digest(protocol, {{key, key_length}, {engine_id, engine_id_length}, {key, key_length}}, digest);
  std::memcpy(out, digest, digest_length);
  return SNMP_RC_OK;
}

int32_t snmp_usm_keychange(uint32_t protocol, const uint8_t* old_key, uint32_t old_key_length,
                           uint8_t* out, uint32_t out_size, const uint8_t* keychange,
                           uint32_t keychange_length) {
  uint32_t key_length;
  if (protocol == SNMP_AUTH_HMAC_MD5) {
    if (old_key_length < 16) return SNMP_RC_INCORRECT_LENGTH;
    key_length = 16;
  } else if (protocol == SNMP_AUTH_HMAC_SHA) {
    // SHA accepts a shorter key, so a 16-octet privacy key can be changed under SHA by using just
    // the first 16 octets of the digest.
    key_length = std::min<uint32_t>(old_key_length, 20);
  } else {
    return SNMP_RC_NOK;
  }
  if (!old_key || !out || !keychange) return SNMP_RC_NULL_PTR;
  // The value is a random half followed by a masked half, each as long as the key: 32 octets for a
  // 16-octet key, 40 for a 20-octet one.
  if (keychange_length != 2 * key_length || out_size < key_length) return SNMP_RC_INCORRECT_LENGTH;
  uint8_t temp[20];
  Digest(protocol, {{old_key, key_length}, {keychange, key_length}}, temp);
  // The digest of old key and random half is the mask; removing it from the second half yields the
  // new key. Without the right old key the result is a different key, not an error.
  for (uint32_t i = 0; i < key_length; ++i) out[i] = temp[i] ^ keychange[key_length + i];
  return SNMP_RC_OK;
}

int32_t snmp_usm_make_keychange(uint32_t protocol, const uint8_t* old_key, uint32_t old_key_length,
                                const uint8_t* new_key, uint32_t new_key_length, uint8_t* out,
                                uint32_t out_size) {
  uint32_t key_length;
  if (protocol == SNMP_AUTH_HMAC_MD5)
    key_length = 16;
  else if (protocol == SNMP_AUTH_HMAC_SHA)
    key_length = std::min<uint32_t>(old_key_length, 20);
  else
    return SNMP_RC_NOK;
  if (!old_key || !new_key || !out) return SNMP_RC_NULL_PTR;
  if (old_key_length < key_length || new_key_length < key_length || out_size < 2 * key_length) {
    return SNMP_RC_INCORRECT_LENGTH;
  }
  // The random half is written straight into the first part of out, and the mask below is computed
  // from it there. A short read counts as failure.
  if (getrandom(out, key_length, 0) != static_cast<ssize_t>(key_length)) return SNMP_RC_NOK;
  uint8_t temp[20];
  Digest(protocol, {{old_key, key_length}, {out, key_length}}, temp);
  // The inverse of snmp_usm_keychange: XOR with the same mask twice gives new_key back.
  for (uint32_t i = 0; i < key_length; ++i) out[key_length + i] = temp[i] ^ new_key[i];
  return SNMP_RC_OK;
}

int32_t snmp_usm_hmac(uint32_t protocol, const uint8_t* key, uint32_t key_length,
                      const uint8_t* data, uint32_t length, uint8_t out[20]) {
  uint32_t digest_length = DigestLength(protocol);
  if (digest_length == 0) return SNMP_RC_NOK;
  // Keys longer than the digest are not hashed down first; the length has to be exactly 16 for MD5
  // or 20 for SHA.
  if (key_length != digest_length) return SNMP_RC_INCORRECT_LENGTH;
  uint8_t inner_pad[64], outer_pad[64], inner[20];
  std::memset(inner_pad, 0x36, 64);
  std::memset(outer_pad, 0x5c, 64);
  for (uint32_t i = 0; i < key_length; ++i) {
    inner_pad[i] ^= key[i];
    outer_pad[i] ^= key[i];
  }
  // Clears the last four octets too, which an MD5 digest would not write.
  std::memset(out, 0, 20);
  Digest(protocol, {{inner_pad, 64}, {data, length}}, inner);
  Digest(protocol, {{outer_pad, 64}, {inner, digest_length}}, out);
  OPENSSL_cleanse(inner_pad, 64);
  OPENSSL_cleanse(outer_pad, 64);
  return SNMP_RC_OK;
}

int32_t snmp_usm_add_user(const snmpUsmUserConfig* config) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!config || !config->user_name) return SNMP_RC_NULL_PTR;
  if (config->user_name_length < 1 || config->user_name_length > 32 ||
      config->engine_id_length > 32) {
    return SNMP_RC_INCORRECT_LENGTH;
  }
  if (config->storage_type < 1 || config->storage_type > 5 || config->row_status < 1 ||
      config->row_status > 6) {
    return SNMP_RC_NOK;
  }
  // Owned from the start, so each early return below also frees the row and wipes keys already
  // derived.
  UserPtr user(new snmpUsmUser{});
  if (!ProtocolFromText(config->auth_protocol, "1.3.6.1.6.3.10.1.1.", &user->auth_protocol) ||
      !ProtocolFromText(config->priv_protocol, "1.3.6.1.6.3.10.1.2.", &user->priv_protocol) ||
      user->priv_protocol > SNMP_PRIV_DES) {
    return SNMP_RC_NOK;
  }
  bool has_auth = user->auth_protocol != SNMP_AUTH_NONE;
  bool has_priv = user->priv_protocol != SNMP_PRIV_NONE;
  // Privacy needs authentication because its key is derived with the authentication protocol's
  // digest. Storage type 5 is accepted only for users without authentication.
  if ((config->storage_type == 5 && has_auth) || (has_priv && !has_auth)) return SNMP_RC_NOK;
  uint32_t key_length = DigestLength(user->auth_protocol);
  if (has_auth) {
    // A password takes precedence over a ready key. A key made from a password is not yet bound to
    // an engine, so the localized flag is set only for ready keys that the configuration marks so.
    if (config->auth_password_length) {
      if (snmp_usm_password_to_key(user->auth_protocol, config->auth_password,
                                   config->auth_password_length, user->keys, 20) != SNMP_RC_OK) {
        return SNMP_RC_NOK;
      }
    } else {
      std::memcpy(user->keys, config->auth_key, key_length);
      if (config->auth_key_localized) user->key_flags |= SNMP_USM_AUTH_KEY_LOCALIZED;
    }
  }
  if (has_priv) {
    if (config->priv_password_length) {
      // The privacy password is hashed with the authentication protocol; the key lands in the
      // second half of the array.
      if (snmp_usm_password_to_key(user->auth_protocol, config->priv_password,
                                   config->priv_password_length, user->keys + 20,
                                   20) != SNMP_RC_OK) {
        return SNMP_RC_NOK;
      }
    } else {
      std::memcpy(user->keys + 20, config->priv_key, 20);
      if (config->priv_key_localized) user->key_flags |= SNMP_USM_PRIV_KEY_LOCALIZED;
    }
  }
  if (FindExact(config->engine_id, config->engine_id_length, config->user_name,
                config->user_name_length)) {
    return SNMP_RC_DUPLICATE;
  }
  if (snmp_set_octets(&user->engine_id, config->engine_id, config->engine_id_length) !=
          SNMP_RC_OK ||
      snmp_set_octets(&user->user_name, config->user_name, config->user_name_length) !=
          SNMP_RC_OK) {
    return SNMP_RC_OUT_OF_MEMORY;
  }
  // The same bit as kHasKeys in the user MIB: a configured row counts as having keys, even if it
  // uses no protocol.
  user->set_flags |= 0x02;
  user->key_flags |= SNMP_USM_AUTH_KEY_CHANGED | SNMP_USM_PRIV_KEY_CHANGED;
  user->storage_type = config->storage_type;
  user->row_status = config->row_status;
  auto& users = State().users;
  // Inserting before the first greater row keeps the list ascending, which table walks depend on.
  auto at = std::find_if(users.begin(), users.end(), [&](const UserPtr& u) {
    return CompareKey(*u, config->engine_id, config->engine_id_length, config->user_name,
                      config->user_name_length) > 0;
  });
  users.insert(at, std::move(user));
  return SNMP_RC_OK;
}

snmpUsmUser* snmp_usm_lookup_user(const uint8_t* engine_id, uint32_t engine_id_length,
                                  const uint8_t* user_name, uint32_t user_name_length) {
  SnmpEngineLock lock(snmp_engine_mutex());
  snmpUsmUser* user = FindExact(engine_id, engine_id_length, user_name, user_name_length);
  // A row with an empty engine id stands in for any engine that has no row of its own for this
  // name. The exact match is tried first, so a specific row wins. The returned pointer lasts only
  // as long as the row.
  if (!user && engine_id_length) user = FindExact(nullptr, 0, user_name, user_name_length);
  return user;
}

int32_t snmp_usm_delete_user(const uint8_t* engine_id, uint32_t engine_id_length,
                             const uint8_t* user_name, uint32_t user_name_length) {
  SnmpEngineLock lock(snmp_engine_mutex());
  auto& users = State().users;
  for (auto it = users.begin(); it != users.end(); ++it) {
    if (CompareKey(**it, engine_id, engine_id_length, user_name, user_name_length) == 0) {
      // Has to happen before the erase, which destroys the row last_user may point to.
      if (State().last_user == it->get()) State().last_user = nullptr;
      users.erase(it);
      return SNMP_RC_OK;
    }
  }
  return SNMP_RC_NOT_FOUND;
}

int32_t snmp_usm_delete_all_users() {
  SnmpEngineLock lock(snmp_engine_mutex());
  State().last_user = nullptr;
  State().users.clear();
  return SNMP_RC_OK;
}

int32_t snmp_usm_process_incoming(const snmpTDomainAddress* source, uint8_t* buffer,
                                  uint32_t length, snmpMessage* h, uint32_t auth_position) {
  // snmp_usm_lookup_user takes the same mutex again further down, so it must allow re-entry by the
  // thread that holds it.
  SnmpEngineLock lock(snmp_engine_mutex());
  SecurityState& s = State();
  // Cleared before any check, so a message refused early cannot leave the previous request's keys
  // or user in effect.
  s.auth_key_valid = false;
  s.priv_key_valid = false;
  s.last_user = nullptr;
  if (h->security_model != 3) return Result(SNMP_RC_MPD_UNKNOWN_SECMODEL);
  if (h->engine_id_length < 1 || h->engine_id_length > 32)
    return Result(SNMP_RC_USM_UNKNOWN_ENGINEID);

  uint32_t local_length = 0;
  const uint8_t* local_id = snmp_local_engine_id(&local_length);
  bool is_local =
      local_length == h->engine_id_length && std::memcmp(local_id, h->engine_id, local_length) == 0;
  uint16_t role = snmp_engine_role();
  // The authoritative side judges messages by its own boots and time; the other side uses its
  // record of the remote engine's clock.
  bool authoritative = role == SNMP_ROLE_PER_MESSAGE ? is_local : role == SNMP_ROLE_AUTHORITATIVE;

  int64_t now = snmp_engine_now();
  int64_t boots_ref, time_ref;
  snmpRemoteEngine* remote = nullptr;
  bool learn_remote = false;
  if (authoritative) {
    if (!is_local) return Result(SNMP_RC_USM_UNKNOWN_ENGINEID);
    boots_ref = snmp_engine_boots();
    time_ref = snmp_engine_time();
  } else {
    remote = snmp_find_remote_engine(h->engine_id, h->engine_id_length);
    if (remote) {
      boots_ref = remote->boots;
      // base_time is the local time at which the remote clock would have read 0. A message with
      // time 500 arriving at 10000 gives a base of 9500, so at 10060 the expected remote time is
      // 560.
      time_ref = now - remote->base_time;
      if (time_ref < 0) time_ref = -time_ref;
    } else {
      bool all_zero = std::all_of(h->engine_id, h->engine_id + h->engine_id_length,
                                  [](uint8_t o) { return o == 0; });
      if (!snmp_engine_learns() || all_zero) return Result(SNMP_RC_USM_UNKNOWN_ENGINEID);
      // Learnt below, once the message authenticated: a forged datagram must not set the
      // clock a sender's genuine messages are then held to.
      learn_remote = true;
      time_ref = h->engine_time;
      boots_ref = 0;
    }
  }

  snmpUsmUser* user =
      snmp_usm_lookup_user(h->engine_id, h->engine_id_length, h->user_name, h->user_name_length);
  if (!Active(user)) return Result(SNMP_RC_USM_UNKNOWN_USERNAME);
  s.last_user = user;

  // Messages without authentication stop here: they get neither a digest nor a time check, and
  // they never teach the engine a remote clock.
  if (h->security_level == SNMP_SEC_NOAUTH) return Result(SNMP_RC_OK);
  bool has_auth = user->auth_protocol != SNMP_AUTH_NONE;
  bool has_priv = user->priv_protocol != SNMP_PRIV_NONE;
  if ((h->security_level != SNMP_SEC_AUTH && h->security_level != SNMP_SEC_PRIV) || !has_auth ||
      (h->security_level == SNMP_SEC_PRIV && !has_priv)) {
    return Result(SNMP_RC_USM_UNSUPPORTED_SECLEVEL);
  }

  uint32_t key_length = DigestLength(user->auth_protocol);
  if (key_length == 0) return Result(SNMP_RC_NOK);
  // Testing the position before subtracting keeps the unsigned difference from wrapping, and
  // leaves room for all 12 digest octets.
  if (h->auth_params_length != 12 || auth_position > length || length - auth_position < 12) {
    return Result(SNMP_RC_USM_WRONG_DIGEST);
  }
  uint8_t key[20];
  if (!AuthKey(user, h->engine_id, h->engine_id_length, key)) return Result(SNMP_RC_NOK);
  // Remembered so that the answer can be signed with the key the request used, even if the request
  // itself changes the user's keys in the table.
  s.auth_key_valid = true;
  s.auth_protocol = user->auth_protocol;
  std::memcpy(s.auth_key, key, 20);
  std::memcpy(s.auth_engine_id, h->engine_id, h->engine_id_length);
  s.auth_engine_id_length = h->engine_id_length;
  std::memcpy(s.auth_user, h->user_name, h->user_name_length);
  s.auth_user_length = h->user_name_length;

  uint8_t received[12], digest[20];
  std::memcpy(received, buffer + auth_position, 12);
  // The sender computed the digest with these 12 octets as zero, so they are zeroed for the
  // calculation and put back afterwards.
  std::memset(buffer + auth_position, 0, 12);
  snmp_usm_hmac(user->auth_protocol, key, key_length, buffer, length, digest);
  std::memcpy(buffer + auth_position, received, 12);
  OPENSSL_cleanse(key, sizeof key);
  // Only the first 12 octets of the digest travel in the message. The comparison takes the same
  // time wherever the octets differ.
  if (CRYPTO_memcmp(digest, received, 12) != 0) return Result(SNMP_RC_USM_WRONG_DIGEST);

  // Timeliness.
  if (boots_ref == kMaxTime) return Result(SNMP_RC_USM_NOT_IN_WINDOW);
  // The authoritative side wants equal boots. The other side also accepts a higher count, meaning
  // the remote engine restarted, and then skips the time comparison below, as its old time no
  // longer applies.
  if (authoritative ? h->engine_boots != boots_ref : h->engine_boots < boots_ref) {
    return Result(SNMP_RC_USM_NOT_IN_WINDOW);
  }
  if (h->engine_boots == boots_ref) {
    if (authoritative && time_ref >= kMaxTime) {
      snmp_engine_reboot();
      time_ref = 0;
    }
    if (h->engine_time < 0 || h->engine_time > kMaxTime - 1)
      return Result(SNMP_RC_USM_NOT_IN_WINDOW);
    int64_t d = time_ref - h->engine_time;
    // Only the authoritative side limits both directions. At a reference of 1000 it accepts 850 to
    // 1150, while the other side accepts 850 and anything later, since a message ahead of its
    // record just moves the record forward.
    if (authoritative && d < 0) d = -d;
    if (d > kTimeWindow) return Result(SNMP_RC_USM_NOT_IN_WINDOW);
  }
  if (learn_remote &&
      snmp_add_remote_engine(source, h->engine_id, h->engine_id_length, h->engine_boots,
                             now - h->engine_time, h->engine_time, h->msg_max_size) != SNMP_RC_OK) {
    return Result(SNMP_RC_USM_UNKNOWN_ENGINEID);
  }
  // The record moves only forward: a delayed message with the same boots and an older time passes
  // the window but does not set the clock back. Higher boots replace the time even if it is
  // smaller.
  if (remote && (remote->boots < h->engine_boots || remote->engine_time < h->engine_time)) {
    remote->boots = h->engine_boots;
    remote->base_time = now - h->engine_time;
    remote->engine_time = h->engine_time;
    remote->max_message_size = h->msg_max_size;
  }
  return Result(SNMP_RC_OK);
}

int32_t snmp_usm_process_outgoing(snmpMessage* h, uint8_t* buffer, uint32_t length,
                                  uint32_t auth_position) {
  SnmpEngineLock lock(snmp_engine_mutex());
  SecurityState& s = State();
  snmpUsmUser* user =
      snmp_usm_lookup_user(h->engine_id, h->engine_id_length, h->user_name, h->user_name_length);
  if (!Active(user)) return SNMP_RC_USM_UNKNOWN_USERNAME;
  uint32_t key_length = DigestLength(user->auth_protocol);
  if (key_length == 0) return SNMP_RC_USM_UNSUPPORTED_SECLEVEL;
  if (h->auth_params_length != 12 || auth_position > length || length - auth_position < 12) {
    return SNMP_RC_INCORRECT_LENGTH;
  }
  uint8_t key[20];
  // All of protocol, engine id and user name must match the cached request; otherwise the key is
  // taken from the user's row.
  bool answers_request = s.auth_key_valid && s.auth_protocol == user->auth_protocol &&
                         s.auth_engine_id_length == h->engine_id_length &&
                         std::memcmp(s.auth_engine_id, h->engine_id, h->engine_id_length) == 0 &&
                         s.auth_user_length == h->user_name_length &&
                         std::memcmp(s.auth_user, h->user_name, h->user_name_length) == 0;
  if (answers_request) {
    std::memcpy(key, s.auth_key, 20);
  } else if (!AuthKey(user, h->engine_id, h->engine_id_length, key)) {
    return SNMP_RC_NOK;
  }
  uint8_t digest[20];
  // The digest covers the whole message with this field zeroed, so the buffer must be final,
  // encryption included, before this call.
  std::memset(buffer + auth_position, 0, 12);
  snmp_usm_hmac(user->auth_protocol, key, key_length, buffer, length, digest);
  std::memcpy(buffer + auth_position, digest, 12);
  std::memcpy(h->security_params, digest, 12);
  OPENSSL_cleanse(key, sizeof key);
  return SNMP_RC_OK;
}

int32_t snmp_usm_privacy_key(const snmpMessage* h, const snmpUsmUser* user, uint8_t key[20]) {
  if (user->key_flags & SNMP_USM_PRIV_KEY_LOCALIZED) {
    std::memcpy(key, user->keys + 20, 20);
    return SNMP_RC_OK;
  }
  uint32_t length = DigestLength(user->auth_protocol);
  // An MD5-based key fills only 16 of the 20 octets, so the rest is given a defined value first.
  std::memset(key, 0, 20);
  return snmp_usm_localize_key(user->auth_protocol, user->keys + 20, length, h->engine_id,
                               h->engine_id_length, key, 20);
}

int32_t snmp_usm_decrypt(const uint8_t key[20], const uint8_t salt[8], uint8_t* data,
                         uint32_t length) {
  if (length == 0 || length % 8 != 0) return SNMP_RC_INCORRECT_LENGTH;
  snmp_des_schedule schedule;
  snmp_des_key_schedule(key, &schedule);
  uint8_t iv[8];
  // The first 8 key octets are the DES key and the next 8 are mixed with the salt into the initial
  // vector. The data is decrypted in place.
  for (int i = 0; i < 8; ++i) iv[i] = key[8 + i] ^ salt[i];
  snmp_des_cbc(0, &schedule, iv, length, data);
  OPENSSL_cleanse(&schedule, sizeof schedule);
  return SNMP_RC_OK;
}

void snmp_usm_encrypt(const uint8_t key[20], uint8_t salt_out[8], uint8_t* data, uint32_t length) {
  SnmpEngineLock lock(snmp_engine_mutex());
  qfn::StoreBE32(salt_out, snmp_engine_boots());
  // Boots and counter form the salt: boots 3 and counter 7 give 0,0,0,3,0,0,0,7. The increment
  // gives successive messages different initial vectors, and the boots part separates runs in
  // which the counter starts at 0 again.
  qfn::StoreBE32(salt_out + 4, State().salt_counter++);
  snmp_des_schedule schedule;
  snmp_des_key_schedule(key, &schedule);
  uint8_t iv[8];
  for (int i = 0; i < 8; ++i) iv[i] = key[8 + i] ^ salt_out[i];
  snmp_des_cbc(1, &schedule, iv, length, data);
  OPENSSL_cleanse(&schedule, sizeof schedule);
}

int32_t snmp_usm_last_result() { return State().last_result; }
void snmp_usm_set_last_result(int32_t rc) { State().last_result = rc; }

// Returns the key only for the engine and user it was stored for; on false the key argument is
// untouched and the caller has to derive it with snmp_usm_privacy_key.
bool snmp_usm_cached_privacy_key(const snmpMessage* h, uint8_t key[20]) {
  SecurityState& s = State();
  if (!s.priv_key_valid || s.priv_engine_id_length != h->engine_id_length ||
      std::memcmp(s.priv_engine_id, h->engine_id, h->engine_id_length) != 0 ||
      s.priv_user_length != h->user_name_length ||
      std::memcmp(s.priv_user, h->user_name, h->user_name_length) != 0) {
    return false;
  }
  std::memcpy(key, s.priv_key, 20);
  return true;
}

void snmp_usm_cache_privacy_key(const snmpMessage* h, const uint8_t key[20]) {
  SecurityState& s = State();
  std::memcpy(s.priv_key, key, 20);
  std::memcpy(s.priv_engine_id, h->engine_id, h->engine_id_length);
  s.priv_engine_id_length = h->engine_id_length;
  std::memcpy(s.priv_user, h->user_name, h->user_name_length);
  s.priv_user_length = h->user_name_length;
  // Set last, once key, engine id and name belong together.
  s.priv_key_valid = true;
}

void snmp_usm_clear_cache() {
  State().auth_key_valid = false;
  State().priv_key_valid = false;
  OPENSSL_cleanse(State().auth_key, 20);
  OPENSSL_cleanse(State().priv_key, 20);
}

uint32_t snmp_usm_stat(uint32_t number) {
  return number >= 1 && number <= 6 ? State().stats[number] : 0;
}

// Maps a result code to its counter; success and codes without a counter change nothing.
void snmp_usm_count(int32_t result) {
  switch (result) {
    case SNMP_RC_USM_UNSUPPORTED_SECLEVEL:
      State().stats[1]++;
      break;
    case SNMP_RC_USM_NOT_IN_WINDOW:
      State().stats[2]++;
      break;
    case SNMP_RC_USM_UNKNOWN_USERNAME:
      State().stats[3]++;
      break;
    case SNMP_RC_USM_UNKNOWN_ENGINEID:
      State().stats[4]++;
      break;
    case SNMP_RC_USM_WRONG_DIGEST:
      State().stats[5]++;
      break;
    case SNMP_RC_USM_DECRYPTION_ERROR:
      State().stats[6]++;
      break;
    default:
      break;
  }
}

void snmp_usm_reset_stats() { std::fill(std::begin(State().stats), std::end(State().stats), 0u); }

std::vector<snmpUsmUser*> UsmUserRows() {
  std::vector<snmpUsmUser*> out;
  for (auto& u : State().users) out.push_back(u.get());
  return out;
}

// Matches by address, not by index, so a clone of a row never removes the original.
bool RemoveUsmUser(const snmpUsmUser* row) {
  auto& users = State().users;
  for (auto it = users.begin(); it != users.end(); ++it) {
    if (it->get() != row) continue;
    if (State().last_user == row) State().last_user = nullptr;
    users.erase(it);
    return true;
  }
  return false;
}

OwnedUser CloneUsmUser(const snmpUsmUser& row) {
  OwnedUser copy(new snmpUsmUser(row));
  // The struct copy still shares the original's buffers. Without this reset, a failure below would
  // make the deleter free memory that row owns.
  copy->engine_id = {};
  copy->user_name = {};
  if (snmp_set_octets(&copy->engine_id, row.engine_id.octets, row.engine_id.length) != SNMP_RC_OK ||
      snmp_set_octets(&copy->user_name, row.user_name.octets, row.user_name.length) != SNMP_RC_OK)
    return nullptr;
  return copy;
}

// Takes ownership either way: on a duplicate index the row is destroyed on return.
int32_t InsertUsmUser(OwnedUser row) {
  auto& users = State().users;
  const snmpUsmUser& r = *row;
  if (FindExact(r.engine_id.octets, r.engine_id.length, r.user_name.octets, r.user_name.length))
    return SNMP_RC_DUPLICATE;
  auto at = std::find_if(users.begin(), users.end(), [&](const UserPtr& u) {
    return CompareKey(*u, r.engine_id.octets, r.engine_id.length, r.user_name.octets,
                      r.user_name.length) > 0;
  });
  users.insert(at, std::move(row));
  return SNMP_RC_OK;
}

const snmpUsmUser* UsmRequestingUser() { return State().last_user; }

}  // namespace gnxhost
