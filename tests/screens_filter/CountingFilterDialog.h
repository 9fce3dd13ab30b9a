#pragma once
// The filter dialog counting the form-level key handling its keys go through (each key
// once).
#include "screens/Cli_zel97101.h"

namespace filtertest {

class CountingFilterDialog : public Cli_zel97101::TfrmFiltAprRedcZ {
public:
    using TfrmFiltAprRedcZ::TfrmFiltAprRedcZ;
    int keysDown = 0;

protected:
    void FormKeyDown(int& key, Qt::KeyboardModifiers m) override
    {
        ++keysDown;
        TfrmFiltAprRedcZ::FormKeyDown(key, m);
    }
};

} // namespace filtertest
