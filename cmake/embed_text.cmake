# cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed_text.cmake
# Writes the file's bytes as a byte array, so any content (quotes, non-ASCII, NUL) survives.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x[0-9a-f][0-9a-f],){32}" "\\0\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace vosterly {\nnamespace {\nconst char ${SYMBOL}_bytes[] = {\n${bytes}0};\n}\nextern const std::string_view ${SYMBOL}(${SYMBOL}_bytes, ${size});\n}\n")
