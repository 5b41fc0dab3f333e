#!/bin/bash
# A whole console session against an emulated drive on the primary channel:
# the repeat rule, the selection commands, id, inp/outp, dtf, failures and
# refusals, with the exact output after the marker line.
set -u
vata=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work
cd "$work" || exit 1

actual=$("$vata" -c --access=ports --drive "master=$work/d.img,geometry=4/2/32,model=CARD,serial=S1" <<'INPUT' | tr -d '\r' | sed -n '/^>>==/,$p'
echo ==
loop 3
read 0 0 1 2
vars
loop
drive
drive 2
socket 3
adapter
base
id
loop 2
inp 7
outp 6 $A0
dtf
read 9 0 1 1
write 0 0 0 1
read 0 0 1 65
din 40000
wear 3
wear 8
erase 0 0 3
sense
diag
q
INPUT
)
expected=$(cat <<'EXPECTED'
>>==  

>>
>>Reading 0 0 1Reading 0 0 3Reading 0 0 5

>>
I/O Base   : $01F0
Drive      : 0
Cylinder       : 0
Head           : 0
Sector         : 7
Count          : 2
Max Sektor     : 32
Max Head       : 2
Increment Mode : 1
loops          : 1
Buffer Ofs     : 0
Filename       : 

>>Loop Count is 1
>>Current drive is 0

>> Invalid Parameter to command 

>> Invalid Parameter to command 

>>Current Adapter is 0

>>Current base is 01F0

>>Drive Information 
--------------------------------------------------------------
MODELL            : CARD
FIRMWARE_REVISION : EMU 1.00
SERIAL_NUMBER     : S1
BAR_CODE_SERIAL   : BCS1

Drive Parameters        Standard         Translation 
-------------------------------------------------------------
Cylinder (remov)  :            0                  4
Cylinder (fixed)  :            4                  4
Heads             :            2                  2
Sectors           :           32                 32
Total Capacity    :          256                256

Drive Options
-------------------------------------------------------------
BUFFER            : 1K dual port, multi sector
ECC Bytes         : 4
Doubleword I/O    : not supported
Multiple R/W Count: 16 Sectors
DMA DTCT Mode     : not supported
PIO DTCT Mode     : 2

>>
>>50
50

>>A0

>>Error      : 00000000
Count      : 00
Sector     : 06
Cylinder   : 0000
Drv/Head   : 10100000
Status     : 01010000
Alt Status : 01010000

>>Reading 9 0 1
ATA Error 10

>> Invalid Parameter to command 

>> Invalid Parameter to command 

>> Invalid Parameter to command 

>> Invalid Parameter to command 

>>59997
Wear leveling performed successfully

>>OK

>>Extended Error 00

>>Diagnostics Drive 0 ->  no error 

>>
EXPECTED
)
if [[ $actual != "$expected" ]]; then
  echo "FAIL: the session differs from the expected output"
  diff <(echo "$expected") <(echo "$actual")
  exit 1
fi
# Into a pipe every progress line is written, each ended by a carriage return.
raw=$(printf 'loop 3\nread 0 0 1 2\nq\n' | "$vata" -c --access=ports --drive "master=$work/d.img,geometry=4/2/32" | od -An -c | tr -d ' \n')
if [[ $raw != *'>>Reading001\rReading003\rReading005\r\n\r\n>>'* ]]; then
  echo "FAIL: the progress lines are not rewritten in place: $raw"
  exit 1
fi
echo ok
