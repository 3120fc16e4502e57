# Writes OUTPUT, a C++ source that defines SYMBOL (the bytes of INPUT, unchanged) and SIZE_SYMBOL (their count).
# Run as: cmake -DINPUT=... -DOUTPUT=... -DHEADER=... -DSYMBOL=... -DSIZE_SYMBOL=... -P embed_resource.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  " bytes "${bytes}")
if(size EQUAL 0)
  set(bytes "0")  # an array needs one element; the size says there is no byte
endif()
file(WRITE "${OUTPUT}.new"
  "// Generated from ${INPUT} by embed_resource.cmake; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "const unsigned char ${SYMBOL}[] = {\n  ${bytes}\n};\n"
  "const std::size_t ${SIZE_SYMBOL} = ${size};\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
