#!/bin/sh
# Makes a test CA, a server certificate for 127.0.0.1 and ldap.test signed by
# it, and a second CA that signed nothing, under the directory given.
set -e
dir="$1"
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Quendal Test CA" >/dev/null 2>&1
openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 2 \
  -subj "/CN=Quendal Other CA" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
  -subj "/CN=ldap.test" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1,DNS:ldap.test\nbasicConstraints=CA:FALSE\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
  -extfile server.ext >/dev/null 2>&1
chmod 644 server.key
