# Writes a C++ header that holds a text file as one raw string literal.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<header> -DSYMBOL=<name> -P embed_sql.cmake
file(READ "${INPUT}" content)
string(FIND "${content}" ")orvsql\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter )orvsql\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} at build time; do not edit.\n"
  "#pragma once\n"
  "inline constexpr char ${SYMBOL}[] = R\"orvsql(${content})orvsql\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
