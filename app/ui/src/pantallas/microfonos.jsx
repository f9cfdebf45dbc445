// The microphone folder and phrases of a project being set up: the engine's phrases when they
// are not known yet, the engine's count of the chosen folder whenever it changes, and the card
// (or the drop button, the zone `microfonos`) that shows them.
import React, { useEffect, useRef, useState } from "react";
import { engine_query } from "../motor.js";
import { contar_carpeta } from "../duraciones.js";
import { elegir_carpetas } from "../zonas.js";
import { Icono } from "../../mesa/piezas.jsx";

const nombre_de = (ruta) => ruta.split("/").filter(Boolean).pop() || ruta;

// `frases` null asks the engine (joined by ", ", "" on failure) and hands them to `alFrases`;
// every new `carpeta` is counted with `contar-audio` and the answer, with its folder, goes to
// `alContar` (null while counting or without a folder; an older answer is dropped); a failed count
// hands over the engine's message as `fallo` ({es, en}).
export function useMicrofonos({ carpeta, frases, proyecto = null, alFrases, alContar }) {
  useEffect(() => {
    if (frases != null) return;
    let vivo = true;
    engine_query("frases", ...(proyecto ? ["--proyecto", proyecto] : [])).then(
      (r) => vivo && alFrases(Array.isArray(r?.frases) ? r.frases.join(", ") : ""),
      () => vivo && alFrases(""),
    );
    return () => { vivo = false; };
  }, [frases == null, proyecto]);
  const vez = useRef(0);
  useEffect(() => {
    const v = ++vez.current;
    alContar(null);
    if (!carpeta) return;
    contar_carpeta(carpeta, engine_query).then((r) => v === vez.current && alContar(r));
  }, [carpeta]);
}

export async function elegir_carpeta_microfonos(t) {
  return (await elegir_carpetas({ multiple: false, title: t.microfonosElegir }))[0] || null;
}

export function BloqueMicrofonos({ t, idioma, carpeta, conteo, discursos, elegir, quitar }) {
  const [encima, setEncima] = useState(false);
  // Drops over the zone come from the frame as `soltar-zona`.
  useEffect(() => {
    const h = (e) => {
      if (e.detail?.zona !== "microfonos") return setEncima(false);
      if (e.detail.tipo === "soltar") {
        setEncima(false);
        if (e.detail.rutas?.length) elegir(e.detail.rutas[0]);
      } else setEncima(e.detail.tipo !== "salir");
    };
    window.addEventListener("soltar-zona", h);
    return () => window.removeEventListener("soltar-zona", h);
  }, [elegir]);
  const abrir = async () => {
    const r = await elegir_carpeta_microfonos(t);
    if (r) elegir(r);
  };
  if (!carpeta) {
    return (
      <button className={`soltar-mic${encima ? " encima" : ""}`} data-soltar="microfonos" data-guia="mic" onClick={abrir}>
        <Icono n="mic" tam={20} />
        <b>{t.soltarMic}</b>
        <span className="sub">{t.soltarMicSub}</span>
        <span className="enlace">{t.elegirla}</span>
      </button>
    );
  }
  const contado = conteo && conteo.carpeta === carpeta && !conteo.fallo ? conteo : null;
  const fallo = conteo && conteo.carpeta === carpeta && conteo.fallo ? conteo.fallo[idioma] || conteo.fallo.es || "" : null;
  return (
    <div className="tarjeta-mic" data-guia="mic" data-carpeta={carpeta} data-audios={contado ? contado.n : ""}>
      <span className="icono-oro"><Icono n="mic" tam={20} /></span>
      <b className="nombre-mic">{!contado ? nombre_de(carpeta) : contado.n ? t.microfonosHay(contado.n, contado.aparatos) : t.microfonosVacia}</b>
      {fallo != null ? <span className="fallo-mic" role="alert">{fallo}</span> : null}
      <span className="ruta">{carpeta}</span>
      <button className="boton gris chico" data-accion="cambiar-mic" onClick={abrir}>{t.cambiar}</button>
      <button className="boton gris chico" data-accion="quitar-mic" onClick={quitar}>{t.quitar}</button>
      {discursos !== false ? <ul className="usos"><li>{t.usoDiscursos}</li></ul> : null}
    </div>
  );
}
