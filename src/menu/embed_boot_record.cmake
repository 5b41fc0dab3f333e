# Turns the assembled 512-byte boot record into the C++ definition of
# DefaultBootRecord. Run with -DINPUT=<binary> -DOUTPUT=<source>.
file(SIZE ${INPUT} size)
if(NOT size EQUAL 512)
  message(FATAL_ERROR "${INPUT} holds ${size} bytes; a boot record has 512")
endif()
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT}
  "// Generated from src/menu/boot_program.asm by the build; do not edit.\n"
  "#include \"menu/boot_record.h\"\n\n"
  "const uint8_t DefaultBootRecord[kBootRecordSize] = {\n  ${bytes}\n};\n")
