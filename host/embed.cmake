# Build step: writes a C++ source that holds one text file as a constant, so the host carries
# its configuration and page scripts without reading files at run time.
# Called with -DINPUT=… -DOUTPUT=… -DSYMBOL=…
file(READ ${INPUT} content)
set(delimiter "lumatrope_embed")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.\nextern const char ${SYMBOL}[];\nconst char ${SYMBOL}[] = R\"${delimiter}(${content})${delimiter}\";\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
