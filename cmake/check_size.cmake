# Fails the build when the file is larger than LIMIT bytes.
#   cmake -DFILE=WIB.COM -DLIMIT=16384 -P check_size.cmake
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
    message(FATAL_ERROR "${FILE} is ${size} bytes, more than the ${LIMIT} that it may have")
endif()
message(STATUS "${FILE}: ${size} bytes of at most ${LIMIT}")
