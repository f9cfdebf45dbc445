// The first-run screen that installs the engine runtime through the shell, with its progress.
import React, { useEffect, useState } from "react";
import { invoke, listen } from "../puente.js";

let enCurso = null; // one install at a time; a second mount shares it
const instalar = () => (enCurso ||= invoke("base_instalar").finally(() => (enCurso = null)));

export function EngineInstallScreen({ t, listo }) {
  const [avance, setAvance] = useState(null);
  const [fallo, setFallo] = useState(null);
  const [vez, setVez] = useState(0);
  useEffect(() => {
    let vivo = true, dejar = null;
    listen("base:avance", (e) => vivo && setAvance(e.payload)).then((d) => (vivo ? (dejar = d) : d()));
    setFallo(null);
    instalar().then(() => vivo && listo(), (e) => vivo && setFallo(String(e)));
    return () => {
      vivo = false;
      dejar?.();
    };
  }, [vez]);
  const pct = avance?.total ? Math.min(100, Math.round((avance.hecho / avance.total) * 100)) : null;
  return (
    <div className="bienvenida" data-pantalla="instalar">
      <h1>{t.preparandoQuelmora}</h1>
      {fallo ? (
        <div role="alert">
          <p>{t.instalarFallo}</p>
          <p className="tenue seleccionable">{fallo}</p>
          <button className="boton oro" onClick={() => setVez(vez + 1)}>{t.reintentar}</button>
        </div>
      ) : (
        <>
          <p>{pct === null ? t.preparando : `${pct} %`}</p>
          <div className="barra-progreso" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct ?? 0}>
            <span className="segmento" style={{ flexGrow: 1 }}><span className="relleno" style={{ width: `${pct ?? 0}%` }} /></span>
          </div>
        </>
      )}
    </div>
  );
}
