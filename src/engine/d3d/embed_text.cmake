# Writes the shader source into a C++ file as one string, so the program carries it.
#   cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P embed_text.cmake
file(READ ${INPUT} text)
string(FIND "${text}" ")hlsl\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the string's closing delimiter")
endif()
file(WRITE ${OUTPUT}.tmp "#include <cstdint>\nextern const char ${NAME}[] = R\"hlsl(${text})hlsl\";\nextern const uint32_t ${NAME}_length = sizeof(${NAME}) - 1;\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
