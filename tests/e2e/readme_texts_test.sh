#!/usr/bin/env bash
# The README's words about the programs, their help and their answers, held to runs of the
# built programs (readme_texts_check.py reads the README and says which sentence fails).
exec /usr/bin/python3 "$(dirname "$0")/readme_texts_check.py"
