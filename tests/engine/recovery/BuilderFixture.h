#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recovery/RunHost.h"
#include "recovery/WorkbookBuilder.h"
#include "support/HostRecorder.h"
#include "writer/ApplicationSink.h"

/// Reaches the builder's recovered sheet list, which the record handlers fill in a run.
struct CBuilderTestAccess {
    static void SetSheetList(CWorkbookBuilder& builder, std::vector<SheetEntry> list) {
        builder.m_sheetList = std::move(list);
        builder.m_nextListPosition = 0;
    }
};

/// A builder whose host records every message, writing into the spreadsheet application,
/// with the application started.
struct CBuilderFixture {
    CBuilderFixture() : run(&CHostRecorder::Callback, &host), builder(run, sink) { started = builder.StartExcel(); }

    /// Sheet names of the new workbook in order.
    std::vector<std::string> SheetNames() const {
        std::vector<std::string> names;
        if (const CWorkbook* book = sink.Workbook()) {
            for (size_t i = 0; i < book->WorksheetCount(); ++i) names.push_back(book->SheetAt(i).GetName());
        }
        return names;
    }
    /// Texts of the messages with the given code.
    std::vector<std::string> Texts(int32_t code) const {
        std::vector<std::string> texts;
        for (const auto& m : host.messages) {
            if (m.code == code) texts.push_back(m.text);
        }
        return texts;
    }
    const CWorksheet& Sheet(size_t index) const { return sink.Workbook()->SheetAt(index); }

    CHostRecorder host;
    CRunHost run;
    CApplicationSink sink;
    CWorkbookBuilder builder;
    bool started = false;
};
