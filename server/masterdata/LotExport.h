#pragma once
// The accounting lots the approvals made, for accounting: the view VWLOTECONTABIL (one row per
// lot with its closing, branch, register and approver; migration 5 in db/Schema.cpp creates
// it on both databases, so accounting systems that read the database use it too) and the CSV of
// `appserver --export-lots`, written in the grids' CSV conventions (dataset/CsvText.h):
//
//   Lote;Filial;Nome da filial;Caixa;Nome do caixa;Data;ECF;Origem;Valor;Aprovado por;
//   Nome do operador;Aprovado em;Liberado para contabilidade
//
// dates dd/MM/yyyy, the approval's date and time, amounts 1.234,56, "Sim"/"Não". The lots of
// the closings whose day is within the period, by day, branch, register and lot.

#include <QDate>
#include <QIODevice>
#include <QSqlDatabase>
#include <QString>

namespace zel::server {

// Writes the CSV to out; returns the number of lots. DbError on a database failure;
// std::runtime_error when out refuses the bytes.
int writeLotsCsv(QSqlDatabase& db, const QDate& from, const QDate& to, QIODevice& out);

}   // namespace zel::server
