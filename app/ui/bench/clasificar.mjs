// Benchmark: sorting a 20,000-file drop into cameras and microphone groups, as a ratio of
// sorting its paths once in the same run. node bench/clasificar.mjs [veces]
import { clasificar } from "../src/clasificar.js";
import { registro } from "../tests/doble_motor.mjs";
import { medir as medirVeces } from "./medir.mjs";

const reglas = registro("extensiones").find((e) => e.tipo === "resultado");
const archivos = [];
for (let d = 0; d < 20; d++)
  for (let c = 0; c < 10; c++)
    for (let i = 0; i < 95; i++) archivos.push(`/media/DISCO/Evento ${d}/Cam${c}/DCIM/100MEDIA/C${String(i).padStart(4, "0")}.MP4`);
for (let d = 0; d < 20; d++) for (let i = 0; i < 50; i++) archivos.push(`/media/DISCO/Evento ${d}/Audio/ZOOM000${i % 4}/a${i}.wav`);
const raices = Array.from({ length: 20 }, (_, d) => `/media/DISCO/Evento ${d}`);
const veces = Number(process.argv[2] || 5);

const medir = (f) => medirVeces(f, veces);
const orden = medir(() => [...archivos].sort());
let r;
const clas = medir(() => (r = clasificar(archivos, raices, reglas)));
console.log(`${archivos.length} archivos: ${r.camaras.length} cámaras, ${r.micros.length} grupos de micrófonos`);
console.log(`ordenar las rutas: ${orden.toFixed(1)} ms; clasificar: ${clas.toFixed(1)} ms; razón ${(clas / orden).toFixed(1)}`);
