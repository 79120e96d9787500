// ZipPlaceholder.cpp -- keeps the library non-empty until its classes arrive.
