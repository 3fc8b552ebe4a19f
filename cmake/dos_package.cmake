# The DOS package: cpack --preset dos makes a ZIP in the FreeDOS layout.
