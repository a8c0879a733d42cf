#!/usr/bin/env bash
# Makes the test certificates of the Windows tests with OpenSSL: a CA whose name carries
# domain components, and the certificates it issues (PKCS#12 with their keys), its CRL.
#   MakeCertificates.sh OUTPUT_DIR
set -euo pipefail
out="$1"
work="$out/ca"
rm -rf "$work"
mkdir -p "$work/new"
: > "$work/index.txt"
echo 1000 > "$work/serial"
echo 1000 > "$work/crlnumber"
cat > "$work/ca.cnf" <<CNF
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = $work
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
crlnumber = \$dir/crlnumber
certificate = \$dir/ca.pem
private_key = \$dir/ca.key
default_md = sha256
default_crl_days = 3650
policy = anything
unique_subject = no
copy_extensions = none
[ anything ]
commonName = supplied
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = unused
[ ca_ext ]
basicConstraints = critical,CA:true
keyUsage = keyCertSign,cRLSign
[ client ]
basicConstraints = CA:false
extendedKeyUsage = clientAuth
subjectAltName = otherName:1.3.6.1.4.1.311.20.2.3;UTF8:wineuser@varnel.com
[ smartcard ]
basicConstraints = CA:false
extendedKeyUsage = clientAuth,1.3.6.1.4.1.311.20.2.2
subjectAltName = otherName:1.3.6.1.4.1.311.20.2.3;UTF8:wineuser@varnel.com
[ email ]
basicConstraints = CA:false
extendedKeyUsage = emailProtection
subjectAltName = otherName:1.3.6.1.4.1.311.20.2.3;UTF8:wineuser@varnel.com
CNF
ssl() { openssl "$@" 2>/dev/null; }
ssl req -new -x509 -config "$work/ca.cnf" -extensions ca_ext -newkey rsa:2048 -nodes -keyout "$work/ca.key" \
  -subj "/DC=com/DC=varnel/CN=Varnel Test CA" -days 3650 -out "$work/ca.pem"

stamp() { date -u -d "$1" +%Y%m%d%H%M%SZ; }
# issue FILE COMMON-NAME EXTENSIONS START END
issue() {
  ssl req -new -config "$work/ca.cnf" -newkey rsa:2048 -nodes -keyout "$work/$1.key" -subj "/CN=$2" -out "$work/$1.csr"
  ssl ca -batch -config "$work/ca.cnf" -extensions "$3" -startdate "$(stamp "$4")" -enddate "$(stamp "$5")" \
    -in "$work/$1.csr" -out "$work/$1.pem"
  ssl x509 -in "$work/$1.pem" -outform DER -out "$out/$1.cer"
  ssl pkcs12 -export -inkey "$work/$1.key" -in "$work/$1.pem" -passout pass:sv7 \
    -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -out "$out/$1.pfx"
}
issue client "Sv7 Client" client "-1 day" "+400 days"
issue later "Sv7 Client Later" client "-1 day" "+800 days"
issue smartcard "Sv7 Smart Card" smartcard "-1 day" "+400 days"
issue expired "Sv7 Expired" client "-30 days" "-2 days"
issue revoked "Sv7 Revoked" client "-1 day" "+400 days"
issue email "Sv7 Email" email "-1 day" "+400 days"
issue nokey "Sv7 No Key" client "-1 day" "+400 days"
# Its key-provider property names a container that does not exist (set by the tests).
issue lostkey "Sv7 Lost Key" client "-1 day" "+600 days"
# Near the expiry warning window of the module tests.
issue soon "Sv7 Expiring Soon" client "-1 day" "+10 days"
ssl ca -config "$work/ca.cnf" -revoke "$work/revoked.pem"
ssl ca -config "$work/ca.cnf" -gencrl -out "$work/ca.crl"
ssl crl -in "$work/ca.crl" -outform DER -out "$out/ca.crl"
