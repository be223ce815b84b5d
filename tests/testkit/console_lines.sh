# The program's fixed texts for the script tests, each line without its line
# end; console_bytes.h names the same texts for the C++ tests (and
# ConsoleLines.ScriptsSeeTheTextsOfTheTestKit checks that the two agree).
# Sourced by bash.
# shellcheck disable=SC2034  # the scripts that source this file use them
line_banner='Morvalin v1. - Strips PCBoard(tm) @Xhh codes from files.'
line_notice='Removes colour codes; writes the result to BASE.NEW.'
line_usage_error='Error - Invalid command line parameter!'
line_usage='Usage:  Morvalin <filename>'
line_catch_all='Error! Invalid filename or file structure!'
line_success='Translation sucessful.'
line_key_wait='Hit any key to return to system'
# The overwrite message: its start, the name's BASE, what follows the BASE,
# then its second line.
line_overwrite_start='A file named: '
line_overwrite_after_base='.NEW already exists and Morvalin will not'
line_overwrite_end='overwrite it. Please read the supplied documentation.'
