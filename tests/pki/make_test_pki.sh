#!/usr/bin/env bash
# Makes the test PKI with the openssl command (EC P-256 keys):
#   root, a pinned and an unpinned intermediate, server certificates for
#   127.0.0.1 and localhost, and the SHA-256 fingerprints of their
#   SubjectPublicKeyInfo in fingerprints.txt ("name hex" per line).
# For each server NAME: NAME.crt, NAME.key and NAME.chain.pem (the certificate
# followed by its issuer when the issuer is an intermediate); zelvan-llc also
# has zelvan-llc.fullchain.pem, which ends with the root.
# Code signing (zelvan-sign): signer (codeSigning usage), signer-no-usage (no
# extended usage) and expired-signer (valid only in 2020), all under
# signing-intermediate under root; untrusted-signer under untrusted-root, a
# root nobody trusts.
# Usage: make_test_pki.sh OUTDIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
mkdir -p "$1"
cd "$1"

cat > pki.cnf <<'CNF'
[ req ]
distinguished_name = dn
string_mask = utf8only
[ dn ]
[ ca_ext ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ server_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = IP:127.0.0.1,DNS:localhost
[ other_host_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other-host.invalid
[ ca ]
default_ca = past
[ past ]
database = ca-db/index.txt
new_certs_dir = ca-db
serial = ca-db/serial
default_md = sha256
policy = any
unique_subject = no
preserve = yes
[ any ]
commonName = supplied
organizationName = optional
CNF

# certificate NAME SUBJECT EXTENSIONS [ISSUER [KEY]]: NAME.crt for KEY (default:
# a new NAME.key), issued by ISSUER (default: self-signed).
certificate() {
  local name=$1 subject=$2 extensions=$3 issuer=${4:-} key=${5:-}
  local args=(req -config pki.cnf -x509 -utf8 -subj "$subject" -extensions "$extensions" -days 3650 -sha256
              -out "$name.crt")
  if [[ -n $key ]]; then
    args+=(-new -key "$key")
  else
    args+=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -keyout "$name.key")
  fi
  if [[ -n $issuer ]]; then
    args+=(-CA "$issuer.crt" -CAkey "$issuer.key")
  fi
  openssl "${args[@]}" 2>/dev/null || openssl "${args[@]}"  # quiet unless it fails
  if [[ -n $issuer && $issuer != root ]]; then
    cat "$name.crt" "$issuer.crt" > "$name.chain.pem"
  else
    cp "$name.crt" "$name.chain.pem"
  fi
}

fingerprint() {  # fingerprint LABEL KEYFILE
  local hex
  hex=$(openssl pkey -in "$2" -pubout -outform DER | openssl dgst -sha256 -r | cut -d' ' -f1)
  echo "$1 $hex" >> fingerprints.txt
}

certificate root "/CN=Parlevox Test Root" ca_ext
certificate pinned-intermediate "/CN=Parlevox Test Pinned Intermediate" ca_ext root
certificate unpinned-intermediate "/CN=Parlevox Test Unpinned Intermediate" ca_ext root

certificate zelvan-llc "/CN=127.0.0.1/O=ZELVAN LLC" server_ext pinned-intermediate
certificate zelvancorp "/CN=127.0.0.1/O=ZelvanCorp" server_ext pinned-intermediate
certificate zelvan-dot-corp "/CN=127.0.0.1/O=Zelvan.Corp" server_ext pinned-intermediate
certificate no-org "/CN=127.0.0.1" server_ext pinned-intermediate
certificate zelvan-ru "/CN=127.0.0.1/O=ООО \"ZELVAN\"" server_ext pinned-intermediate
certificate wrong-host "/CN=other-host.invalid/O=ZELVAN LLC" other_host_ext pinned-intermediate
certificate unpinned-issuer "/CN=127.0.0.1/O=ZELVAN LLC" server_ext unpinned-intermediate
cat zelvan-llc.chain.pem root.crt > zelvan-llc.fullchain.pem
# The maker's name on a certificate that issued itself: trusted on its own, it
# has no issuer to check.
certificate zelvan-self-signed "/CN=127.0.0.1/O=ZELVAN LLC" server_ext

# The pinned server key under an unrelated organisation: self-signed, and
# issued by the unpinned intermediate.
certificate pinned-key-self-signed "/CN=127.0.0.1/O=Unrelated Hosting Ltd" server_ext
cp pinned-key-self-signed.key pinned-key-unpinned-issuer.key
certificate pinned-key-unpinned-issuer "/CN=127.0.0.1/O=Unrelated Hosting Ltd" server_ext unpinned-intermediate \
  pinned-key-unpinned-issuer.key

# Expired: valid for one day in 2020; "openssl ca" takes dates in the past.
mkdir -p ca-db
: > ca-db/index.txt
echo 2000 > ca-db/serial
openssl req -config pki.cnf -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -keyout expired.key \
  -subj "/CN=127.0.0.1/O=ZELVAN LLC" -out expired.csr 2>/dev/null
openssl ca -batch -config pki.cnf -cert pinned-intermediate.crt -keyfile pinned-intermediate.key \
  -startdate 20200101000000Z -enddate 20200102000000Z -extensions server_ext -extfile pki.cnf -notext \
  -in expired.csr -out expired.crt 2>/dev/null
rm -f expired.csr
cat expired.crt pinned-intermediate.crt > expired.chain.pem

rm -f fingerprints.txt
for name in root pinned-intermediate unpinned-intermediate zelvan-llc expired; do
  fingerprint "$name" "$name.key"
done
fingerprint pinned-server pinned-key-self-signed.key
cat fingerprints.txt

# Code-signing certificates.
cat >> pki.cnf <<'CNF'
[ code_signing_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ signing_no_usage_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
certificate signing-intermediate "/CN=Parlevox Test Signing Intermediate" ca_ext root
certificate signer "/CN=Zelvan Test Signer/O=ZELVAN LLC" code_signing_ext signing-intermediate
certificate signer-no-usage "/CN=Zelvan Test Signer Without Usage" signing_no_usage_ext signing-intermediate
certificate untrusted-root "/CN=Parlevox Untrusted Root" ca_ext
certificate untrusted-signer "/CN=Zelvan Untrusted Signer" code_signing_ext untrusted-root
openssl req -config pki.cnf -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -keyout expired-signer.key \
  -subj "/CN=Zelvan Expired Signer" -out expired-signer.csr 2>/dev/null
openssl ca -batch -config pki.cnf -cert signing-intermediate.crt -keyfile signing-intermediate.key \
  -startdate 20200101000000Z -enddate 20200102000000Z -extensions code_signing_ext -extfile pki.cnf -notext \
  -in expired-signer.csr -out expired-signer.crt 2>/dev/null
rm -f expired-signer.csr
cat expired-signer.crt signing-intermediate.crt > expired-signer.chain.pem
