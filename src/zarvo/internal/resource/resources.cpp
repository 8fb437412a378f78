#include "zarvo/internal/resource/resources.h"

namespace zarvo::internal::resource {

std::map<std::string, tfplugin::Resource> Registry() {
  std::map<std::string, tfplugin::Resource> r;
  return r;
}

}  // namespace zarvo::internal::resource
