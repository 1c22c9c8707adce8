/*
 * Knows Wine's server by its exact name, case included.
 */
#include "platform/file_holder.hpp"

bool is_wine_server(std::string_view process_name) {
  return process_name == "wineserver" || process_name == "wineserver64";
}
