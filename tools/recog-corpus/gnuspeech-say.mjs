// Says lines of text with gnuspeech (npm @echogarden/gnuspeech-wasm) into WAV files, for recog-corpus.
//
//   node gnuspeech-say.mjs PACKAGEDIR < LINES
//
// PACKAGEDIR is the folder npm installed the package into (its node_modules' parent). Each line of
// standard input is "VOICE<TAB>TEMPO<TAB>TEXT<TAB>FILE"; one process says them all, as starting the
// synthesizer costs more than an utterance.
import { writeFile } from 'fs/promises'
import { createInterface } from 'readline'
import { pathToFileURL } from 'url'
import path from 'path'

const dir = process.argv[2]
if (!dir) {
  console.error('usage: node gnuspeech-say.mjs PACKAGEDIR < LINES')
  process.exit(2)
}
const entry = path.join(dir, 'node_modules', '@echogarden', 'gnuspeech-wasm', 'dist', 'exports', 'GnuSpeech.js')
const { synthesize } = await import(pathToFileURL(entry).href)
for await (const line of createInterface({ input: process.stdin })) {
  if (!line.trim()) continue
  const [voice, tempo, text, file] = line.split('\t')
  const { audioData } = await synthesize(text, { voice, tempo: Number(tempo) })
  await writeFile(file, audioData)
}
