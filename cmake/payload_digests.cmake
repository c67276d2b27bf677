# Writes the SHA-256 of every payload file, one "digest  alias" line each,
# so that setup lists what it writes without hashing it again.
# -DLIST=file of "alias<TAB>path" lines, -DOUT=the digest file.
file(STRINGS ${LIST} entries)
set(text "")
foreach(entry ${entries})
  string(REPLACE "\t" ";" parts "${entry}")
  list(GET parts 0 alias)
  list(GET parts 1 path)
  file(SHA256 ${path} digest)
  string(APPEND text "${digest}  ${alias}\n")
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
