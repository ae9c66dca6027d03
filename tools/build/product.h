// product.h - a package that Windows knows: its product id, whose install
// it is (per user or per machine), and what that means for the target, the
// execution level and the lines of the sample runtime's script.
#ifndef TARN_TOOLS_BUILD_PRODUCT_H
#define TARN_TOOLS_BUILD_PRODUCT_H

#include "tools/build/build_config.h"
#include "tools/script.h"

namespace tarn {

// Fills in what a product id implies and the author left open (the target
// from the scope and the product's name, the execution level from the
// scope), and refuses settings that cannot work together: a per-machine
// product from an asInvoker package, a per-user one into a folder only
// administrators may write.  Nothing changes without a product id.
void SettleProduct(BuildConfig &c);

// The product lines of the sample runtime's script; none without a product
// id or with the uninstall part turned off.
std::optional<RuntimeScript::Product> ScriptProduct(const BuildConfig &c);

}  // namespace tarn

#endif
