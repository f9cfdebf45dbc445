// The contact sheet's loading: the `hoja` read and the project's thumbnail job. Thumbnail jobs
// outlive the screen: one per project, feeding whichever screen shows the project now.
import { result_of_events } from "./motor.js";

const sin_miniatura = (p) => !p.miniatura;

// `consultar(palabras)` answers a short engine command's events; `iniciar(id, palabras, oir)`
// starts a job and resolves to the function that stops listening.
export function sheet_loader({ consultar, iniciar }) {
  // project -> the thumbnails its running job announced so far, by key
  const corriendo = new Map();
  const manejadores = new Map();
  const leer = async (dir) => result_of_events(await consultar(["hoja", "--proyecto", dir]))?.planos || [];

  // Another process (the background media job) may have made thumbnails after the sheet was
  // read, and this job then finds them made and announces nothing: the sheet is read again and
  // every thumbnail it has goes to the project's handler.
  const completar = async (dir) => {
    let l;
    try {
      l = await leer(dir);
    } catch {
      return;
    }
    for (const p of l) if (p.miniatura) manejadores.get(dir)?.({ tipo: "miniatura", clave: p.clave, imagen: p.miniatura });
  };

  const lanzar = (dir, faltan, nuevo_id) => {
    const hechas = new Map();
    corriendo.set(dir, hechas);
    let dejar = null, termino = false, llegaron = 0;
    const oir = (e) => {
      if (e?.tipo === "miniatura") {
        llegaron += 1;
        hechas.set(e.clave, e.imagen);
      }
      manejadores.get(dir)?.(e);
      if (e?.tipo === "fin") {
        termino = true;
        corriendo.delete(dir);
        dejar?.();
        if (llegaron < faltan) completar(dir);
      }
    };
    Promise.resolve()
      .then(() => iniciar(nuevo_id(), ["miniaturas", "--proyecto", dir], oir))
      .then((d) => (termino ? d() : (dejar = d)), () => corriendo.delete(dir));
  };

  return {
    // Makes `manejar` the project's handler, reads the sheet into `poner` (an empty list when the
    // read fails) and starts the thumbnail job, named by `nuevo_id()`, when a shot has none and
    // no job runs; answers the function that leaves, which unregisters the handler only if it is
    // still this one.
    cargar(dir, { manejar, poner, nuevo_id }) {
      let vivo = true;
      manejadores.set(dir, manejar);
      // A read made while the job runs predates the index the job writes at its end: the
      // thumbnails it announced before the read answered are put in from what it said.
      const durante = corriendo.get(dir);
      leer(dir).then(
        (l) => {
          if (!vivo) return;
          if (durante?.size) l = l.map((p) => (p.miniatura || !durante.has(p.clave) ? p : { ...p, miniatura: durante.get(p.clave) }));
          poner(l);
          const faltan = l.filter(sin_miniatura).length;
          if (faltan && !corriendo.has(dir)) lanzar(dir, faltan, nuevo_id);
        },
        () => vivo && poner([]),
      );
      return () => {
        vivo = false;
        if (manejadores.get(dir) === manejar) manejadores.delete(dir);
      };
    },
  };
}
