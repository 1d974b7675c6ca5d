# cmake -DSRC=<folder> -DDST=<folder> -P CopyMissing.cmake
# Copies the files of SRC into DST that DST does not have yet: the configuration of a
# program folder belongs to the site once it is there (the programs and the operators
# change it), so a rebuild must not put the templates back over it.
file(GLOB_RECURSE _files RELATIVE ${SRC} ${SRC}/*)
foreach(_f IN LISTS _files)
    if(NOT EXISTS ${DST}/${_f})
        get_filename_component(_dir ${DST}/${_f} DIRECTORY)
        file(MAKE_DIRECTORY ${_dir})
        file(COPY_FILE ${SRC}/${_f} ${DST}/${_f})
    endif()
endforeach()
