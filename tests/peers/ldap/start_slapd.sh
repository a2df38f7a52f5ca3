#!/bin/sh
# Starts a private slapd for tests and seeds it.
#   start_slapd.sh DIR SUFFIX LDAP_PORT [LDAPS_PORT CERT_DIR] [LDIF] [DEFAULT_REFERRAL]
# The server runs in the foreground of a background process; its pid goes to
# DIR/slapd.pid. Only loopback addresses are served.
set -e
dir="$1"; suffix="$2"; port="$3"; sport="$4"; certs="$5"; ldif="$6"; default_ref="$7"
# Every start seeds a new database, also when an earlier start in DIR failed.
rm -rf "$dir/db"
mkdir -p "$dir/db"
urls="ldap://127.0.0.1:$port/"
tls=""
if [ -n "$sport" ] && [ "$sport" != "0" ]; then
  urls="$urls ldaps://127.0.0.1:$sport/"
  tls="TLSCACertificateFile $certs/ca.pem
TLSCertificateFile $certs/server.pem
TLSCertificateKeyFile $certs/server.key"
fi
ref_line=""
if [ -n "$default_ref" ]; then
  ref_line="referral $default_ref"
fi
cat > "$dir/slapd.conf" <<CONF
include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
include /etc/ldap/schema/nis.schema
modulepath /usr/lib/ldap
moduleload back_mdb
moduleload sssvlv
pidfile $dir/slapd.pid.daemon
argsfile $dir/slapd.args
allow bind_v2
sizelimit unlimited
$ref_line
$tls
database mdb
suffix "$suffix"
rootdn "cn=admin,$suffix"
rootpw secret
directory $dir/db
maxsize 16777216
overlay sssvlv
CONF
slapd -f "$dir/slapd.conf" -h "$urls" -d 0 > "$dir/slapd.log" 2>&1 &
pid=$!
echo $pid > "$dir/slapd.pid"
# Whether this slapd listens on port $1. The ports were found free before, and
# another process may have taken one since: its server would answer the probe
# below just as well, while this slapd ends.
listens() {
  ss -ltnpH "sport = :$1" 2>/dev/null | grep -q "pid=$pid,"
}
i=0
until listens "$port" && { [ -z "$tls" ] || listens "$sport"; } &&
      ldapsearch -x -H "ldap://127.0.0.1:$port/" -b "" -s base >/dev/null 2>&1; do
  i=$((i + 1))
  if [ $i -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then
    cat "$dir/slapd.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -n "$ldif" ]; then
  ldapadd -x -H "ldap://127.0.0.1:$port/" -D "cn=admin,$suffix" -w secret -f "$ldif" > "$dir/ldapadd.log" 2>&1
fi
