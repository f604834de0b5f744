#!/usr/bin/env bash
# Makes the PKI of the maker's local services with the openssl command (EC
# P-256 keys) in OUTDIR:
#   root, pinned-intermediate (issues the servers), zelvan-llc (O=ZELVAN LLC,
#   for 127.0.0.1 and localhost), signing-intermediate and signer (codeSigning
#   usage, O=ZELVAN LLC), and fingerprints.txt: "name hex" per line, the
#   SHA-256 of the SubjectPublicKeyInfo of root, pinned-intermediate and zelvan-llc.
# For each certificate NAME: NAME.crt, NAME.key and NAME.chain.pem (the
# certificate followed by its issuer when the issuer is an intermediate);
# zelvan-llc also has zelvan-llc.fullchain.pem, which ends with the root.
# tests/pki/make_test_pki.sh sources this file for its functions and adds the
# certificates only tests need.
# Usage: make_local_pki.sh OUTDIR
set -euo pipefail

# Writes pki.cnf in the current folder: the extensions of every certificate kind.
write_pki_config() {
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
[ code_signing_ext ]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
}

# certificate NAME SUBJECT EXTENSIONS [ISSUER [KEY]]: NAME.crt for KEY (default:
# a new NAME.key, readable by its owner only), issued by ISSUER (default: self-signed).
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
  # Quiet unless it fails; the second try only shows why, still with private keys.
  (umask 077 && { openssl "${args[@]}" 2>/dev/null || openssl "${args[@]}"; })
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

# The certificates of the local services, in the current folder.
make_local_pki() {
  write_pki_config
  rm -f fingerprints.txt
  certificate root "/CN=Parlevox Local Root" ca_ext
  certificate pinned-intermediate "/CN=Parlevox Local Pinned Intermediate" ca_ext root
  certificate zelvan-llc "/CN=127.0.0.1/O=ZELVAN LLC" server_ext pinned-intermediate
  cat zelvan-llc.chain.pem root.crt > zelvan-llc.fullchain.pem
  certificate signing-intermediate "/CN=Parlevox Local Signing Intermediate" ca_ext root
  certificate signer "/CN=Zelvan Signer/O=ZELVAN LLC" code_signing_ext signing-intermediate
  for name in root pinned-intermediate zelvan-llc; do
    fingerprint "$name" "$name.key"
  done
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  if [[ $# -ne 1 ]]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
  fi
  mkdir -p "$1"
  cd "$1"
  make_local_pki
fi
