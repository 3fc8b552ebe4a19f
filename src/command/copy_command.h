// The wib command: copies standard input to standard output and into the
// file named on the command line.
#pragma once

// The program's entry once the standard streams exist. Never returns: every
// path ends in finish_streams with the exit status.
[[noreturn]] void copy_command(int argc, char **argv, char **envp);
