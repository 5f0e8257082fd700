# Installation: the program with its language files in a private directory.
