# Turns a file into a C++ source defining a NUL-terminated char array.
# -DINPUT=... -DOUTPUT=... -DSYMBOL=...
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "extern const char ${SYMBOL}[];\nconst char ${SYMBOL}[] = {${bytes} 0x00};\n")
