#include "zarvo/internal/function/functions.h"

#include "zarvo/internal/function/ds_digest.h"
#include "zarvo/internal/function/fqdn.h"
#include "zarvo/internal/function/idna.h"
#include "zarvo/internal/function/key_tag.h"

namespace zarvo::internal::function {

std::map<std::string, tfplugin::Function> Registry() {
  std::map<std::string, tfplugin::Function> f;
  f.emplace("idna", IdnaFunction());
  f.emplace("fqdn", FqdnFunction());
  f.emplace("ds_digest", DsDigestFunction());
  f.emplace("key_tag", KeyTagFunction());
  return f;
}

}  // namespace zarvo::internal::function
