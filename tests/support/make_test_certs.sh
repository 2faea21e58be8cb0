#!/bin/sh
# make_test_certs.sh DIR NAME [NOT_BEFORE NOT_AFTER]
# Certificates for the HTTPS tests, in DIR: a CA of the tests' own (ca.pem, the store a client
# trusts), a stranger's CA that no store holds, and for NAME, each as NAME-KIND.pem and .key:
#   good      signed by the CA, valid from 2020 to 2049
#   other     signed by the CA, made out to other.NAME
#   stranger  signed by the stranger's CA
#   expired   signed by the CA, valid from 2010 to 2020
#   dated     signed by the CA, valid from NOT_BEFORE to NOT_AFTER (YYYYMMDDHHMMSSZ), when given
set -eu
dir=$1
name=$2
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
for ca in ca stranger; do
  key "$ca.key"
  openssl req -x509 -new -key "$ca.key" -subj "/CN=Pelliton test $ca" -days 3650 -out "$ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
done
mkdir -p db
: > db/index
echo 01 > db/serial
cat > ca.cnf <<CONF
[ca]
default_ca = test
[test]
database = db/index
serial = db/serial
new_certs_dir = db
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
CONF
# leaf KIND CA CN NOT_BEFORE NOT_AFTER
leaf() {
  key "$name-$1.key"
  openssl req -new -key "$name-$1.key" -subj "/CN=$3" -addext "subjectAltName=DNS:$3" \
    -out "$name-$1.csr" 2>/dev/null
  openssl ca -batch -config ca.cnf -cert "$2.pem" -keyfile "$2.key" -in "$name-$1.csr" \
    -out "$name-$1.pem" -startdate "$4" -enddate "$5" -notext 2>/dev/null
}
leaf good ca "$name" 20200101000000Z 20490101000000Z
leaf other ca "other.$name" 20200101000000Z 20490101000000Z
leaf stranger stranger "$name" 20200101000000Z 20490101000000Z
leaf expired ca "$name" 20100101000000Z 20200101000000Z
if [ $# -ge 4 ]; then
  leaf dated ca "$name" "$3" "$4"
fi
