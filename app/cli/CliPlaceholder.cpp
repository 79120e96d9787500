// CliPlaceholder.cpp -- keeps the library non-empty until the commands arrive.
