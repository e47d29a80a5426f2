#!/usr/bin/env bash
# Makes one throw-away server certificate for tests:
#   make_cert.sh DIR NAME SUBJECT SAN [CA_DIR|self] [KEY] [EKU]
# SAN: an openssl subjectAltName value ("DNS:a.example,IP:127.0.0.1"), or "" for none. CA_DIR
# holds ca.pem and ca-key.pem (make_test_certs.sh makes them); "self" or nothing: self-signed.
# KEY: an existing key to certify again (a renewal), else a fresh one. EKU: the extended key usage
# (serverAuth unless given). Writes NAME.pem, NAME-key.pem and NAME.pin, the pin of its key as
# openssl computes it (sha256/ and the base64 of the SHA-256 of the SubjectPublicKeyInfo).
set -euo pipefail
dir=${1:?usage: make_cert.sh DIR NAME SUBJECT SAN [CA_DIR|self] [KEY] [EKU]}
name=${2:?} subject=${3:?} san=${4-} signer=${5:-self} key=${6:-} eku=${7:-serverAuth}
mkdir -p "$dir"
cd "$dir"
if [[ -n $key ]]; then
  cp "$key" "$name-key.pem"
else
  openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:prime256v1 -out "$name-key.pem" 2>/dev/null
fi
{
  echo "basicConstraints=CA:FALSE"
  echo "extendedKeyUsage=$eku"
  [[ -n $san ]] && echo "subjectAltName=$san"
} > "$name.ext"
openssl req -new -key "$name-key.pem" -subj "$subject" -out "$name.csr" 2>/dev/null
if [[ $signer == self ]]; then
  openssl x509 -req -in "$name.csr" -key "$name-key.pem" -days 2 -extfile "$name.ext" \
    -out "$name.pem" 2>/dev/null
else
  openssl x509 -req -in "$name.csr" -CA "$signer/ca.pem" -CAkey "$signer/ca-key.pem" \
    -CAcreateserial -CAserial "$name.srl" -days 2 -extfile "$name.ext" -out "$name.pem" 2>/dev/null
fi
printf 'sha256/%s' "$(openssl x509 -in "$name.pem" -pubkey -noout | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | base64)" > "$name.pin"
rm -f "$name.csr" "$name.ext" "$name.srl"
