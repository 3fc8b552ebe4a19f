# The Windows package: a ZIP of wib.exe and its papers.
if(TARGET wib)
    install(TARGETS wib RUNTIME DESTINATION .)
endif()
