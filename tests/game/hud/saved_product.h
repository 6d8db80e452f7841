// A product configuration made from a GCF description and set as the saves' product while it
// lives (the results of its events are then kept); the saves have none again once it is gone.
#pragma once

#include <memory>
#include <vector>

#include "game/database/gcf_format.h"
#include "game/database/product_config.h"
#include "game/save/record_tables.h"

class SavedProduct {
public:
    explicit SavedProduct(const GcfConfig& config) {
        const std::vector<uint8_t> image = gcf_write(config);
        product_.reset(ProductConfig::fromImage(image.data(), image.size(), false));
        if (product_) setSaveProductConfig(product_.get());
    }
    ~SavedProduct() {
        if (product_) setSaveProductConfig(nullptr);
    }
    SavedProduct(const SavedProduct&) = delete;
    SavedProduct& operator=(const SavedProduct&) = delete;
    explicit operator bool() const { return product_ != nullptr; }

private:
    std::unique_ptr<ProductConfig> product_;
};
