// The trust report in a dialog over every screen: load, save as a page in the project folder
// (then shown in the file manager), or open that page in the browser.
import React, { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { invoke } from "../puente.js";
import * as motor from "../motor.js";

function Fila({ fila, idioma, ti }) {
  const estado = ["ok", "atento", "neutro"].includes(fila.estado) ? fila.estado : "neutro";
  return (
    <div className={`inf-fila inf-${estado}`}>
      <span><i className="inf-punto" title={ti.estado[estado]} aria-label={ti.estado[estado]} role="img" /></span>
      <div>
        {fila.texto?.[idioma] ?? ""}
        {fila.detalle ? <details className="inf-det"><summary>{ti.detalle}</summary>{fila.detalle[idioma] ?? ""}</details> : null}
      </div>
    </div>
  );
}

export function TrustReportViewer({ dir, idioma, t, cerrar }) {
  const ti = t.informe;
  const [informe, setInforme] = useState(null);
  const [error, setError] = useState(null);
  const [intento, setIntento] = useState(0);
  const [linea, setLinea] = useState("");
  const [ocupado, setOcupado] = useState(false);
  const carga = useRef(0);
  const vivo = useRef(true);
  const fallo = (e) => (e instanceof motor.EngineEventError ? motor.engine_error_of(e).mensaje?.[idioma] || ti.fallo : ti.fallo);

  useEffect(() => () => { vivo.current = false; }, []);
  useEffect(() => {
    const n = ++carga.current;
    setError(null);
    motor.engine_query("confianza", "--proyecto", dir).then(
      (r) => vivo.current && n === carga.current && (r ? setInforme(r) : setError(ti.fallo)),
      (e) => vivo.current && n === carga.current && setError(fallo(e)),
    );
  }, [dir, intento]);

  const cerrarRef = useRef(cerrar);
  cerrarRef.current = cerrar;
  useEffect(() => {
    const tecla = (e) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      cerrarRef.current();
    };
    window.addEventListener("keydown", tecla, true);
    return () => window.removeEventListener("keydown", tecla, true);
  }, []);

  const correr = async (palabra) => {
    setOcupado(true);
    setLinea("");
    try {
      const r = await motor.engine_query("confianza", "--proyecto", dir, palabra, "--idioma", idioma);
      if (!vivo.current) return;
      setLinea(ti.guardado);
      if (palabra === "--guardar" && r?.archivo) invoke("plugin:opener|reveal_item_in_dir", { paths: [r.archivo] }).catch(() => {});
    } catch (e) {
      if (vivo.current) setLinea(fallo(e));
    } finally {
      if (vivo.current) setOcupado(false);
    }
  };

  let cuerpo;
  if (error) cuerpo = <div className="informe-estado" role="alert">{error} <button className="boton gris chico" onClick={() => setIntento((n) => n + 1)}>{ti.reintentar}</button></div>;
  else if (informe?.sin_corte) cuerpo = <p className="informe-estado segundo" data-sin-corte="">{ti.sinCorte}</p>;
  else if (informe)
    cuerpo = (
      <>
        <p className="segundo">{informe.cabecera?.[idioma]}</p>
        <p className="segundo">{informe.local?.[idioma]}</p>
        {informe.en_curso ? <p className="oro">{informe.en_curso[idioma]}</p> : null}
        <div className="tarjeta informe-titular">{(informe.titular || []).map((f, i) => <Fila key={i} fila={f} idioma={idioma} ti={ti} />)}</div>
        {(informe.secciones || []).map((s) => (
          <section key={s.id} data-seccion={s.id}>
            <h3 className="inf-sec">{s.titulo?.[idioma]}</h3>
            {(s.filas || []).map((f, i) => <Fila key={i} fila={f} idioma={idioma} ti={ti} />)}
          </section>
        ))}
      </>
    );
  else cuerpo = <p className="informe-estado segundo" role="status"><span className="ruedita" /> {ti.leyendo}</p>;

  return createPortal(
    <div className="lightbox informe" role="dialog" aria-modal="true" aria-label={ti.titulo} onClick={(e) => e.target === e.currentTarget && cerrar()}>
      <div className="informe-caja">
        <div className="informe-cab">
          <h2>{ti.titulo}</h2>
          <button className="icono" title={ti.cerrar} aria-label={ti.cerrar} onClick={cerrar}>×</button>
        </div>
        <div className="informe-cuerpo">{cuerpo}</div>
        {informe && !informe.sin_corte ? (
          <div className="informe-pie">
            {linea ? <span className="segundo" role="status">{linea}</span> : null}
            <span className="flex" />
            <button className="boton gris" disabled={ocupado} data-accion="abrir-informe" onClick={() => correr("--abrir")}>{ti.abrir}</button>
            <button className="boton oro" disabled={ocupado} data-accion="guardar-informe" title={ti.guardarTip.split("|")[1]} onClick={() => correr("--guardar")}>
              {ocupado ? <span className="ruedita" /> : null}{ti.guardar}</button>
          </div>
        ) : null}
      </div>
    </div>,
    document.body,
  );
}
