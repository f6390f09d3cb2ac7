#include "orvanti_tessel_lib/run.hpp"

int main() { orvanti_tessel_lib::run(); }
