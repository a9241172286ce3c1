/*
 * Makes the scrambled name table plain, in place. A second pass would subtract the amount again
 * and garble every name.
 */
#include "driver/names.h"

void uns(char* entry) {
  for (; *entry != '\0'; ++entry) {
    *entry = static_cast<char>(static_cast<unsigned char>(*entry) - kScrambleAmount);
  }
}

void unsall() {
  for (char* entry : {sc1.data(), sc3.data(), sc4.data(), sc5.data(),
                      sc8.data(), sc9.data(), sc10.data(), sc11.data(),
                      sc12.data(), sc13.data(), sc14.data(), sc15.data(),
                      sc17.data(), sc19.data(), sc20.data()}) {
    uns(entry);
  }
}
