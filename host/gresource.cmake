# Build step: lists every file of a built page folder in a GResource description, so the host
# embeds exactly what the page build wrote (its file names carry content hashes).
# Called with -DDIST=… -DOUTPUT=…; the file is rewritten only when the listing changed.
if(NOT EXISTS ${DIST}/index.html)
  message(FATAL_ERROR "The page is not built: ${DIST}/index.html is missing (make page builds it)")
endif()
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/qel/Lumatrope/page\">\n")
foreach(f IN LISTS files)
  # Already-compressed formats gain nothing from another pass.
  if(f MATCHES "\\.(png|jpg|jpeg|webp|gif|woff2)$")
    string(APPEND xml "    <file>${f}</file>\n")
  else()
    string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
  endif()
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${OUTPUT}.tmp "${xml}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
